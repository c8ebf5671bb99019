-- eepgm-dap.lua: nvim-dap's configuration for eepgm-board --dap.
--
-- UNTRIED: no Neovim with nvim-dap could be run where this was written; it
-- follows nvim-dap's documented adapter and configuration tables.
--
-- Put it where your configuration loads it (e.g. require it from init.lua
-- after nvim-dap), open a .asm file that eepgm-asm has assembled, set a
-- breakpoint (:lua require('dap').toggle_breakpoint()) and start with
-- :lua require('dap').continue().  eepgm-board must be on PATH.

local dap = require('dap')

dap.adapters.eepgm = {
  type = 'executable',
  command = 'eepgm-board',
  args = { '--dap' },
}

-- Neovim names the filetype of a .asm buffer "asm".
dap.configurations.asm = {
  {
    type = 'eepgm',
    request = 'launch',
    name = 'Run on the simulated board',
    -- The current buffer's program: eepgm-asm writes NAME.s19 (and the
    -- .sym and .cdb the adapter reads) beside NAME.asm.
    program = function()
      return vim.fn.expand('%:p:r') .. '.s19'
    end,
    stopOnEntry = true,
    -- board = 'program-time=0.004',  -- the board's words, as EEPGM_BOARD
    -- eeprom = '/path/to/eeprom.bin',  -- else a temporary file of its own
  },
  {
    -- A board that eepgm or eepgm-batch also talks to, debugged as a
    -- launched one is, over its control channel.
    type = 'eepgm',
    request = 'attach',
    name = 'Attach to the board',
    link = 'sim',  -- the built-in board of a running eepgm, or an eepgm-board link
    program = function()
      return vim.fn.expand('%:p:r') .. '.s19'
    end,
  },
}
