// eepgm-board --dap, driven by DebugClient (@vscode/debugadapter-testsupport)
// as an editor drives it: sessions on the shipped demo and on RAM programs,
// launched on a board of the session's own or attached to an eepgm-board
// link that eepgm-batch puts the program on, and the answers to broken
// input and to a board lost.  tests/dap/run.sh sets the environment:
// EEPGM_DAP_BOARD (the program; eepgm-batch is beside it), EEPGM_DAP_WORK
// (a scratch folder holding demo.asm and what eepgm-asm made of it, and
// check/ with the board check's KXTEST.asm and its program), EEPGM_DAP_ASM
// (eepgm-asm, for the programs a test writes there).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const tty = require('node:tty');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const board = process.env.EEPGM_DAP_BOARD;
const work = process.env.EEPGM_DAP_WORK;
const demoS19 = path.join(work, 'demo.s19');
const demoAsm = path.join(work, 'demo.asm');
// Generous: a loaded machine runs the board slowly, and no test waits
// for a fixed time.
const kWait = 20000;

function client() {
  const dc = new DebugClient(board, '--dap', 'eepgm', { env: { ...process.env, TMPDIR: work } });
  dc.defaultTimeout = kWait;
  return dc;
}

/// Assembles `source` as work/NAME.asm; returns the paths of the .asm and
/// the .s19.
function assemble(name, source) {
  const asm = path.join(work, name + '.asm');
  fs.writeFileSync(asm, source);
  cp.execFileSync(process.env.EEPGM_DAP_ASM, [asm], { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
  return { asm, s19: path.join(work, name + '.s19') };
}

/// Launches `program` held at its first instruction; returns the
/// adapter's capabilities.
async function launchHeld(dc, program) {
  const caps = await dc.initializeRequest();
  await dc.launchRequest({ program, stopOnEntry: true });
  await stoppedWith(dc, 'entry', () => dc.configurationDoneRequest());
  return caps.body;
}

async function scope(dc, name) {
  const scopes = await dc.scopesRequest({ frameId: 1 });
  const s = scopes.body.scopes.find((x) => x.name === name);
  assert.ok(s, `no scope ${name}`);
  return (await dc.variablesRequest({ variablesReference: s.variablesReference })).body.variables;
}

/// Resolves with the chip's output once it holds `text`, however the
/// output events cut it.
function outputHolding(dc, text) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`no ${JSON.stringify(text)} in ${JSON.stringify(seen)}`)), kWait);
    const on = (e) => {
      if (e.body.category !== 'stdout') return;
      seen += e.body.output;
      if (!seen.includes(text)) return;
      clearTimeout(timer);
      dc.removeListener('output', on);
      resolve(seen);
    };
    dc.on('output', on);
  });
}

/// Resolves with the first console output event that matches `re`.
function outputMatching(dc, re) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no output matching ${re}`)), kWait);
    const on = (e) => {
      if (e.body.category !== 'console' || !re.test(e.body.output)) return;
      clearTimeout(timer);
      dc.removeListener('output', on);
      resolve(e.body.output);
    };
    dc.on('output', on);
  });
}

/// The data bytes of an S-record file, by address.
function s19Bytes(file) {
  const bytes = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split(/\r?\n/)) {
    if (!line.startsWith('S1')) continue;
    const count = parseInt(line.slice(2, 4), 16);
    const address = parseInt(line.slice(4, 8), 16);
    for (let i = 0; i < count - 3; ++i)
      bytes.set(address + i, parseInt(line.slice(8 + 2 * i, 10 + 2 * i), 16));
  }
  return bytes;
}

/// Sends a request and awaits the stop it brings: the wait starts first,
/// since the event may come in the same read as the response.
async function stoppedWith(dc, reason, request) {
  const stop = dc.waitForEvent('stopped', kWait);
  await request();
  const e = await stop;
  assert.equal(e.body.reason, reason);
  const st = await dc.stackTraceRequest({ threadId: e.body.threadId });
  return st.body.stackFrames[0];
}

async function register(dc, name) {
  return (await scope(dc, 'Registers')).find((v) => v.name === name);
}

/// Waits until `file` exists.
async function exists(file) {
  for (let waited = 0; !fs.existsSync(file); waited += 50) {
    if (waited > kWait) throw new Error(`${file} never came`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/// Runs eepgm-batch with `args` in `cwd`; resolves with its exit status
/// and all it wrote.
function batch(args, cwd = work) {
  return new Promise((resolve, reject) => {
    const p = cp.spawn(path.join(path.dirname(board), 'eepgm-batch'), args,
                       { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    p.stdout.on('data', (d) => { output += d; });
    p.stderr.on('data', (d) => { output += d; });
    p.on('error', reject);
    p.on('close', (status) => resolve({ status, output }));
  });
}

let links = 0;
/// An eepgm-board on a link of its own in the scratch folder, with an
/// EEPROM file of its own; ctl() runs one of its control commands.
async function boardOnLink() {
  const link = path.join(work, `link${++links}`);
  const proc = cp.spawn(board, ['--link', link, `--eeprom=${link}.bin`],
                        { stdio: ['ignore', 'ignore', 'inherit'] });
  const gone = new Promise((resolve) => proc.on('exit', resolve));
  await exists(link);
  await exists(link + '.ctl');
  return {
    link,
    proc,
    ctl: (...words) => cp.execFileSync(board, ['--ctl', link, ...words], { encoding: 'utf8' }),
    async stop() {
      proc.kill('SIGTERM');
      await gone;
    },
  };
}

/// Attaches to the board `b` and has eepgm-batch put `program` on its chip
/// (a RAM program run, anything else burnt and started by a reset at
/// User), held at its first instruction by an instruction breakpoint;
/// returns the adapter's capabilities.
async function attachHeld(dc, b, program) {
  const caps = await dc.initializeRequest();
  const initialized = dc.waitForEvent('initialized', kWait);
  await dc.attachRequest({ link: b.link, program });
  await initialized;
  const first = Math.min(...s19Bytes(program).keys());
  await dc.customRequest('setInstructionBreakpoints', {
    breakpoints: [{ instructionReference: '0x' + first.toString(16) }],
  });
  await dc.configurationDoneRequest();
  const at = await stoppedWith(dc, 'instruction breakpoint', async () => {
    if (first < 0x100) {
      const run = await batch(['run', program, '--port', b.link]);
      assert.equal(run.status, 0, run.output);
    } else {
      const burn = await batch(['burn', program, '--port', b.link]);
      assert.equal(burn.status, 0, burn.output);
      b.ctl('switch', 'user');
      b.ctl('reset');
    }
  });
  assert.equal(parseInt(at.instructionPointerReference, 16), first);
  await dc.customRequest('setInstructionBreakpoints', { breakpoints: [] });
  return caps.body;
}

/// Starts the adapter and attaches it to the board at `link` with the
/// symbols of `program`, its configuration done.
async function attached(dc, link, program) {
  await dc.start();
  await dc.initializeRequest();
  await dc.attachRequest({ link, program });
  await dc.configurationDoneRequest();
}

/// Runs `body(dc, caps)` on a session held at `program`'s first
/// instruction, had the way named: a launch, or an attach to a board of the
/// test's own, which the disconnect leaves without the session's
/// breakpoints and watches.
async function heldSession(way, program, body) {
  const dc = client();
  await dc.start();
  const b = way === 'attach' ? await boardOnLink() : null;
  try {
    const caps = b ? await attachHeld(dc, b, program) : await launchHeld(dc, program);
    await body(dc, caps);
    await dc.disconnectRequest({});
    if (b) assert.deepEqual([b.ctl('break').trim(), b.ctl('watch').trim()], ['', '']);
  } finally {
    dc.stopAdapter();
    if (b) await b.stop();
  }
}

// The requests that work alike whichever way the session got its program.
const ways = ['launch', 'attach'];

test('a session on the demo: breakpoint, registers, step, memory, code, output', async () => {
  const dc = client();
  await dc.start();
  try {
    // The first output names the pty the board's line is also served on.
    const firstOutput = dc.waitForEvent('output', kWait);
    await dc.hitBreakpoint({ program: demoS19 }, { path: demoAsm, line: 26 });
    assert.match((await firstOutput).body.output, /\/dev\/pts\/\d+/);

    // Stopped before "sta *SCDR" with the first character in A.
    assert.equal((await register(dc, 'A')).value, '$48');
    assert.equal((await dc.evaluateRequest({ expression: 'pc' })).body.result, '$0812');
    assert.equal((await dc.evaluateRequest({ expression: 'wait' })).body.result, '$080F');
    assert.equal((await dc.evaluateRequest({ expression: '[hello+1]' })).body.result, '$65');
    const cc = await register(dc, 'CC');
    const flags = await dc.variablesRequest({ variablesReference: cc.variablesReference });
    assert.deepEqual(flags.body.variables.map((v) => v.name), ['H', 'I', 'N', 'Z', 'C']);

    // The chip's line from here on: the text, in stdout output events.
    const hello = dc.assertOutput('stdout', 'Hello from eepgm!\r\n', kWait);

    const stepped = await stoppedWith(dc, 'step', () => dc.nextRequest({ threadId: 1 }));
    assert.equal(stepped.line, 27);
    assert.equal(stepped.source.path, demoAsm);

    // The memory is the S-record's bytes.
    const want = s19Bytes(demoS19);
    const count = Math.max(...[...want.keys()].filter((a) => a < 0x1000)) - 0x800 + 1;
    const mem = await dc.customRequest('readMemory', { memoryReference: '0x0800', count });
    assert.equal(mem.body.address, '0x0800');
    const got = Buffer.from(mem.body.data, 'base64');
    assert.equal(got.length, count);
    for (let i = 0; i < got.length; ++i) assert.equal(got[i], want.get(0x800 + i), `at ${0x800 + i}`);

    // The code, with its labels and source lines, backwards and forwards.
    const dis = await dc.customRequest('disassemble', {
      memoryReference: '0x0812', instructionOffset: -4, instructionCount: 8,
    });
    const ins = dis.body.instructions;
    assert.equal(ins.length, 8);
    assert.equal(ins[4].address, '0x0812');
    assert.equal(ins[4].instruction, 'STA $11');
    const wait = ins.find((i) => i.symbol === 'wait');
    assert.ok(wait, 'no instruction named wait');
    assert.equal(wait.address, '0x080F');
    assert.equal(wait.line, 25);
    assert.equal(wait.location.path, demoAsm);

    // On without the breakpoint: the whole text comes.
    await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [] });
    await dc.continueRequest({ threadId: 1 });
    await hello;

    // Waiting for a key at "done": an instruction breakpoint stops it there.
    const done = await dc.evaluateRequest({ expression: 'done' });
    const atDone = await stoppedWith(dc, 'instruction breakpoint', async () => {
      const ibp = await dc.customRequest('setInstructionBreakpoints', {
        breakpoints: [{ instructionReference: done.body.memoryReference }],
      });
      assert.equal(ibp.body.breakpoints[0].verified, true);
    });
    assert.equal(atDone.line, 29);

    // Pause while it runs.
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [] });
    await dc.continueRequest({ threadId: 1 });
    await stoppedWith(dc, 'pause', () => dc.pauseRequest({ threadId: 1 }));

    // A terminal on the board's pty: its key brings the text again, to it
    // and to the editor.
    const ptyPath = /(\/dev\/pts\/\d+)/.exec((await firstOutput).body.output)[1];
    const ptyFd = fs.openSync(ptyPath, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    const pty = new tty.ReadStream(ptyFd);
    let seen = '';
    const onPty = new Promise((resolve) => pty.on('data', (d) => {
      seen += d.toString('latin1');
      if (seen.includes('Hello from eepgm!\r\n')) resolve();
    }));
    const again = dc.assertOutput('stdout', 'Hello from eepgm!\r\n', kWait);
    await dc.continueRequest({ threadId: 1 });
    // The board looks for a client now and then: the key goes until it
    // has been taken.
    const key = setInterval(() => fs.writeSync(ptyFd, 'k'), 300);
    try {
      await Promise.all([onPty, again]);
    } finally {
      clearInterval(key);
      pty.destroy();
    }

    await dc.disconnectRequest({});
  } finally {
    dc.stopAdapter();
  }
});

test('a breakpoint on a line without code moves to the next line with code; past the code it is refused', async () => {
  const dc = client();
  await dc.start();
  try {
    // Line 17 is blank: the breakpoint is on "start: lda #0xC0", the
    // program's first instruction, which the run stops at before it runs.
    await dc.hitBreakpoint({ program: demoS19 }, { path: demoAsm, line: 17 },
                           { path: demoAsm, line: 18 }, { path: demoAsm, line: 18 });
    const r = await dc.setBreakpointsRequest({
      source: { path: demoAsm }, breakpoints: [{ line: 13 }, { line: 32 }],
    });
    const [constant, past] = r.body.breakpoints;
    assert.deepEqual([constant.verified, constant.line], [true, 18]);  // "SCCR2 = 0x0F" has no code
    assert.equal(past.verified, false);
    assert.match(past.message, /no code after it/);
    await dc.terminateRequest();
    await dc.disconnectRequest({});
  } finally {
    dc.stopAdapter();
  }
});

test('stopOnEntry stops at the program\'s first instruction', async () => {
  const dc = client();
  await dc.start();
  try {
    await dc.launch({ program: demoS19, stopOnEntry: true });
    const entry = await stoppedWith(dc, 'entry', () => dc.configurationDoneRequest());
    assert.equal(entry.instructionPointerReference, '0x0800');
    assert.equal(entry.line, 18);
    await dc.disconnectRequest({});
  } finally {
    dc.stopAdapter();
  }
});

test('a RAM program is loaded and held at $007D; one that is not run from $007D is refused', async () => {
  // BRA * at $007D.
  const ram = path.join(work, 'spin.s19');
  fs.writeFileSync(ram, 'S105007D20FE5F\nS9030000FC\n');
  const elsewhere = path.join(work, 'elsewhere.s19');
  fs.writeFileSync(elsewhere, 'S1050080209EBC\nS9030000FC\n');

  const dc = client();
  await dc.start();
  try {
    await assert.rejects(dc.launch({ program: elsewhere }), /no program run from \$007D/);
    await dc.launchRequest({ program: ram, stopOnEntry: true });
    const entry = await stoppedWith(dc, 'entry', () => dc.configurationDoneRequest());
    assert.equal(entry.instructionPointerReference, '0x007D');
    await stoppedWith(dc, 'step', () => dc.stepInRequest({ threadId: 1 }));
    assert.equal((await dc.evaluateRequest({ expression: 'PC' })).body.result, '$007D');
    await dc.disconnectRequest({});
  } finally {
    dc.stopAdapter();
  }
});

// $7D BSR $81, $7F BRA *, $81 RTS.
const callS19 = path.join(work, 'call.s19');
fs.writeFileSync(callS19, 'S108007DAD0220FE812C\nS9030000FC\n');

for (const way of ways) {
  test(`${way}: next runs over a call; stepIn goes into it; writeMemory changes the program`, () =>
    heldSession(way, callS19, async (dc) => {
      const over = await stoppedWith(dc, 'step', () => dc.nextRequest({ threadId: 1 }));
      assert.equal(over.instructionPointerReference, '0x007F');
      assert.equal((await dc.evaluateRequest({ expression: 'SP' })).body.result, '$00FF');

      // The BRA * becomes BSR $81 again, by a write of its two bytes.
      const w = await dc.customRequest('writeMemory', { memoryReference: '0x007F', data: 'rQA=' });
      assert.equal(w.body.bytesWritten, 2);
      assert.equal((await dc.evaluateRequest({ expression: '[$7F]' })).body.result, '$AD');
      const into = await stoppedWith(dc, 'step', () => dc.stepInRequest({ threadId: 1 }));
      assert.equal(into.instructionPointerReference, '0x0081');
      assert.equal((await dc.evaluateRequest({ expression: 'SP' })).body.result, '$00FD');
    }));
}

test('requests the adapter cannot do get an error response naming the fault', async () => {
  const dc = client();
  await dc.start();
  try {
    await dc.initializeRequest();
    const cases = [
      [() => dc.customRequest('frobnicate', {}), /unknown command: frobnicate/],
      [() => dc.launchRequest({ program: 7 }), /launch: program must be a string/],
      [() => dc.launchRequest({ program: demoS19, stopOnEntry: 'yes' }), /stopOnEntry must be true or false/],
      [() => dc.launchRequest({ program: path.join(work, 'none.s19') }), /cannot read/],
      [() => dc.customRequest('readMemory', { memoryReference: '0x0800', count: 4 }), /no program is launched/],
    ];
    for (const [request, message] of cases) await assert.rejects(request(), message);
    await dc.launchRequest({ program: demoS19, stopOnEntry: true });
    const more = [
      [() => dc.customRequest('readMemory', { memoryReference: 'nowhere', count: 4 }), /no symbol nowhere/],
      [() => dc.customRequest('readMemory', { memoryReference: '0x0800', count: '4' }), /count must be a whole number/],
      [() => dc.evaluateRequest({ expression: '[wiat]' }), /nearest: wait/],
      [() => dc.setBreakpointsRequest({ source: 'demo.asm' }), /source must be an object/],
    ];
    for (const [request, message] of more) await assert.rejects(request(), message);
    await dc.disconnectRequest({});
  } finally {
    dc.stopAdapter();
  }
});

/// Runs the adapter on raw bytes and returns the messages it wrote once
/// it has answered `answers` of them.
function rawSession(input, answers) {
  return new Promise((resolve, reject) => {
    const p = cp.spawn(board, ['--dap'], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = Buffer.alloc(0);
    const messages = [];
    const timer = setTimeout(() => { p.kill(); reject(new Error('no answer: ' + JSON.stringify(messages))); }, kWait);
    p.stdout.on('data', (d) => {
      out = Buffer.concat([out, d]);
      for (;;) {
        const m = /^Content-Length: (\d+)\r\n\r\n/.exec(out.toString('latin1'));
        if (!m || out.length < m[0].length + Number(m[1])) break;
        messages.push(JSON.parse(out.subarray(m[0].length, m[0].length + Number(m[1])).toString()));
        out = out.subarray(m[0].length + Number(m[1]));
      }
      if (messages.length >= answers) {
        clearTimeout(timer);
        p.stdin.end();
        resolve(messages);
      }
    });
    p.stdin.write(input);
  });
}

const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;

test('broken messages are answered and the adapter reads on', async () => {
  const initialize = JSON.stringify({ seq: 9, type: 'request', command: 'initialize', arguments: {} });
  const input = [
    frame('{"seq":1,'),                                   // cut short JSON
    'Content-Length: many\r\n\r\n',                        // no length
    'Content-Type: application/json\r\n\r\n',              // no Content-Length at all
    frame('[1,2]'),                                        // no object
    frame('{"seq":2,"type":"event","event":"x"}'),         // no request
    frame('{"seq":3,"type":"request","command":"threads","arguments":[]}'),  // arguments no object
    frame('{"seq":4,"type":"request","command":"threads","command":"x"}'),   // a member twice
    frame(initialize),
  ].join('');
  const m = await rawSession(input, 8);
  const errors = m.slice(0, 7).map((r) => [r.type, r.success, r.message]);
  assert.deepEqual(errors.map((e) => e.slice(0, 2)), Array(7).fill(['response', false]));
  const expect = [/no JSON: a member name expected/, /not a number/, /no Content-Length/, /no JSON object/,
                  /no request/, /arguments must be an object/, /named twice/];
  expect.forEach((re, i) => assert.match(errors[i][2], re));
  assert.equal(m[7].request_seq, 9);
  assert.equal(m[7].success, true);
  assert.equal(m[7].body.supportsDisassembleRequest, true);
});

// Calls two deep in RAM: start BSRs to outer, which JSRs to inner.
const calls = [
  '\t.hc05',
  '\t.area\tCODE (ABS)',
  '\t.org\t0x007D',
  'start:\tbsr\touter',    // line 4
  'spin:\tbra\tspin',      // 5
  'outer:\tlda\t#3',       // 6
  '\tjsr\tinner',          // 7
  '\trts',                 // 8
  'inner:\tclra',          // 9
  '\trts',                 // 10
  '',
].join('\n');

const callsProgram = assemble('calls', calls);

for (const way of ways) {
  test(`${way}: the call stack has a frame for each call open; next stops at a breakpoint inside the call; stepOut finishes one`, () =>
    heldSession(way, callsProgram.s19, async (dc) => {
      const prog = callsProgram;
      await dc.setBreakpointsRequest({ source: { path: prog.asm }, breakpoints: [{ line: 9 }] });
      // Over the BSR: the breakpoint in inner stops it first.
      const inner = await stoppedWith(dc, 'breakpoint', () => dc.nextRequest({ threadId: 1 }));
      assert.equal(inner.line, 9);
      const st = await dc.stackTraceRequest({ threadId: 1 });
      assert.equal(st.body.totalFrames, 3);
      assert.deepEqual(st.body.stackFrames.map((f) => [f.line, f.source.path, f.instructionPointerReference]),
                       [[9, prog.asm, '0x0087'], [7, prog.asm, '0x0083'], [4, prog.asm, '0x007D']]);
      assert.match(st.body.stackFrames[1].name, /^outer/);
      const page = await dc.stackTraceRequest({ threadId: 1, startFrame: 1, levels: 1 });
      assert.deepEqual(page.body.stackFrames.map((f) => f.line), [7]);

      // Out of inner, back in outer after its JSR; out of outer, at spin.
      await dc.setBreakpointsRequest({ source: { path: prog.asm }, breakpoints: [] });
      const back = await stoppedWith(dc, 'step', () => dc.stepOutRequest({ threadId: 1 }));
      assert.equal(back.line, 8);
      assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.totalFrames, 2);
      const top = await stoppedWith(dc, 'step', () => dc.stepOutRequest({ threadId: 1 }));
      assert.equal(top.line, 5);
      assert.equal((await dc.evaluateRequest({ expression: 'SP' })).body.result, '$00FF');
      await assert.rejects(dc.stepOutRequest({ threadId: 1 }), /stepOut: no call to finish/);
    }));
}

for (const way of ways) {
  test(`${way}: a data breakpoint on SCDR stops after the write, with the byte written`, () =>
    heldSession(way, demoS19, async (dc, caps) => {
      assert.equal(caps.supportsDataBreakpoints, true);
      const info = await dc.customRequest('dataBreakpointInfo', { name: 'SCDR' });
      assert.equal(info.body.dataId, '0x0011');
      assert.ok(info.body.accessTypes.includes('write'));
      assert.equal((await dc.customRequest('dataBreakpointInfo', { name: 'nowhere' })).body.dataId, null);
      await assert.rejects(dc.customRequest('setDataBreakpoints', {
        breakpoints: [{ dataId: '0x0011', accessType: 'sometimes' }],
      }), /accessType must be read, write or readWrite/);

      const set = await dc.customRequest('setDataBreakpoints', {
        breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }],
      });
      assert.equal(set.body.breakpoints[0].verified, true);
      // The first character goes out on the line after the stop.
      const hello = outputHolding(dc, 'Hello from eepgm!\r\n');
      const stop = dc.waitForEvent('stopped', kWait);
      await dc.continueRequest({ threadId: 1 });
      const e = await stop;
      assert.equal(e.body.reason, 'data breakpoint');
      assert.match(e.body.description, /watch \$0011 write \$48/);
      const at = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
      assert.equal(at.line, 27);  // after "sta *SCDR"

      // Cleared: the program runs on through its text.
      await dc.customRequest('setDataBreakpoints', { breakpoints: [] });
      await dc.continueRequest({ threadId: 1 });
      await hello;
    }));
}

for (const way of ways) {
  test(`${way}: a conditional breakpoint stops only where its condition holds; a condition that does not parse is refused`, () =>
    heldSession(way, demoS19, async (dc, caps) => {
      assert.equal(caps.supportsConditionalBreakpoints, true);
      const r = await dc.setBreakpointsRequest({
        source: { path: demoAsm },
        breakpoints: [{ line: 26, condition: 'X == 3 && [SCSR] != 0' }, { line: 23, condition: 'X = 3' }],
      });
      const [good, bad] = r.body.breakpoints;
      assert.equal(good.verified, true);
      assert.equal(bad.verified, false);
      assert.match(bad.message, /condition X = 3/);
      const at = await stoppedWith(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
      assert.equal(at.line, 26);
      assert.equal((await register(dc, 'X')).value, '$03');
      assert.equal((await register(dc, 'A')).value, '$6C');  // "Hel" sent, the second "l" next
    }));
}

for (const way of ways) {
  test(`${way}: setVariable sets a register and a flag, and refuses what the CPU has not`, () =>
    heldSession(way, demoS19, async (dc, caps) => {
      assert.equal(caps.supportsSetVariable, true);
      const scopes = (await dc.scopesRequest({ frameId: 1 })).body.scopes;
      const regs = scopes.find((s) => s.name === 'Registers').variablesReference;
      const a = await dc.setVariableRequest({ variablesReference: regs, name: 'A', value: '0x5A' });
      assert.equal(a.body.value, '$5A');
      assert.equal((await dc.evaluateRequest({ expression: 'A' })).body.result, '$5A');
      // The PC moved to the text's loop: the next step runs from there.
      await dc.setVariableRequest({ variablesReference: regs, name: 'PC', value: '$0812' });
      assert.equal((await stoppedWith(dc, 'step', () => dc.stepInRequest({ threadId: 1 }))).line, 27);

      const cc = (await register(dc, 'CC')).variablesReference;
      const before = parseInt((await dc.evaluateRequest({ expression: 'CC' })).body.result.slice(1), 16);
      const c = await dc.setVariableRequest({ variablesReference: cc, name: 'C', value: '1' });
      assert.equal(c.body.value, '1');
      const after = parseInt((await dc.evaluateRequest({ expression: 'CC' })).body.result.slice(1), 16);
      assert.equal(after, before | 1);

      const refused = [
        [{ variablesReference: regs, name: 'Q', value: '1' }, /no register Q/],
        [{ variablesReference: regs, name: 'A', value: 'lots' }, /A takes a hex value/],
        [{ variablesReference: regs, name: 'A', value: '$100' }, /A takes a hex value/],
        [{ variablesReference: regs, name: 'SP', value: '$10' }, /SP is \$C0 to \$FF/],
        [{ variablesReference: cc, name: 'Z', value: '2' }, /0 or 1/],
      ];
      for (const [args, message] of refused) await assert.rejects(dc.setVariableRequest(args), message);
      assert.equal((await dc.evaluateRequest({ expression: 'A' })).body.result, '$5A');
    }));
}

for (const way of ways) {
  test(`${way}: the Peripherals scope shows the I/O registers as io decodes them, each with its bits`, () =>
    heldSession(way, demoS19, async (dc) => {
      await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [{ line: 26 }] });
      await stoppedWith(dc, 'breakpoint', () => dc.continueRequest({ threadId: 1 }));
      const io = await scope(dc, 'Peripherals');
      const byName = new Map(io.map((v) => [v.name, v]));
      assert.equal(byName.get('BAUD').value, '$C0');
      assert.equal(byName.get('SCCR2').value, '$0C');
      assert.equal(byName.get('OPTION').memoryReference, '0x0100');
      const scsr = byName.get('SCSR');
      assert.ok(scsr.variablesReference > 0);
      const bits = (await dc.variablesRequest({ variablesReference: scsr.variablesReference })).body.variables;
      // The transmitter took the last byte: TDRE set, and nothing has come.
      assert.equal(bits.find((b) => b.name === 'TDRE').value, '1');
      assert.equal(bits.find((b) => b.name === 'RDRF').value, '0');
    }));
}

test('an attach to an eepgm-board link stops at a breakpoint, continues with the chip\'s output, and leaves the board running', async () => {
  const link = path.join(work, 'attach-link');
  const boardProc = cp.spawn(board, ['--link', link, '--eeprom=' + path.join(work, 'attach.bin')],
                             { stdio: ['ignore', 'ignore', 'inherit'] });
  const ctl = (...words) => cp.execFileSync(board, ['--ctl', link, ...words], { encoding: 'utf8' });
  const dc = client();
  let key;
  try {
    await exists(link);
    await exists(link + '.ctl');
    cp.execFileSync(path.join(path.dirname(board), 'eepgm-batch'), ['burn', demoS19, '--port', link],
                    { stdio: ['ignore', 'ignore', 'inherit'] });
    ctl('switch', 'user');
    ctl('reset');
    // Its text after the reset sent, the program waits for a key.
    for (let waited = 0; !/at done/.test(ctl('regs')); waited += 50) {
      if (waited > kWait) throw new Error('the demo never reached done: ' + ctl('regs'));
      await new Promise((r) => setTimeout(r, 50));
    }

    await dc.start();
    await dc.initializeRequest();
    const initialized = dc.waitForEvent('initialized', kWait);
    await dc.attachRequest({ link, program: demoS19 });
    await initialized;
    const first = await dc.customRequest('readMemory', { memoryReference: 'start', count: 2 });
    assert.deepEqual([...Buffer.from(first.body.data, 'base64')], [0xA6, 0xC0]);  // lda #0xC0
    const bp = await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [{ line: 26 }] });
    assert.equal(bp.body.breakpoints[0].verified, true);
    assert.match(ctl('break'), /\$0812/);
    await dc.configurationDoneRequest();

    // The program waits for a key at "done": one on the line brings its
    // text, and the breakpoint stops it before the first character.
    const stop = dc.waitForEvent('stopped', kWait);
    const fd = fs.openSync(link, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    key = setInterval(() => fs.writeSync(fd, 'k'), 300);
    const e = await stop.catch((err) => { throw new Error(err.message + '; board: ' + ctl('status') + ctl('break')); });
    clearInterval(key);
    assert.equal(e.body.reason, 'breakpoint');
    const at = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
    assert.deepEqual([at.line, at.source.path], [26, demoAsm]);
    assert.equal((await register(dc, 'A')).value, '$48');

    const hello = outputHolding(dc, 'Hello from eepgm!');
    await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [] });
    await dc.continueRequest({ threadId: 1 });
    await hello;
    await dc.disconnectRequest({});
    fs.closeSync(fd);
    // The board goes on, without the session's breakpoints.
    assert.equal(ctl('break').trim(), '');
    assert.match(ctl('status'), /running|waiting/);
  } finally {
    clearInterval(key);
    dc.stopAdapter();
    boardProc.kill('SIGTERM');
  }
});

test('an attach while eepgm-batch check runs the test program through the link: a stop in its echo loop, and the check still passes', async () => {
  // The check loads KXTEST into RAM, awaits its first byte, then sends
  // "eepgm" a byte at a time and waits for each echo.  Its echo time-out
  // is made its longest, so that the test looks at the stopped chip
  // before it lets it echo.
  const folder = path.join(work, 'check');
  const asm = path.join(folder, 'KXTEST.asm');
  const s19 = path.join(folder, 'KXTEST.s19');
  const b = await boardOnLink();
  const dc = client();
  let check;
  try {
    await dc.start();
    await dc.initializeRequest();
    await dc.attachRequest({ link: b.link, program: s19 });
    // "echo: brclr #TDRE,*SCSR,echo", after the byte's been taken into A.
    const bp = await dc.setBreakpointsRequest({ source: { path: asm }, breakpoints: [{ line: 33 }] });
    assert.equal(bp.body.breakpoints[0].verified, true);
    await dc.configurationDoneRequest();

    const stop = dc.waitForEvent('stopped', kWait);
    check = batch(['check', '--port', b.link, '--echo-timeout', '60'], folder);
    const e = await stop;
    assert.equal(e.body.reason, 'breakpoint');
    const st = await dc.stackTraceRequest({ threadId: 1 });
    assert.equal(st.body.totalFrames, 1);
    const [at] = st.body.stackFrames;
    assert.deepEqual([at.line, at.source.path, at.instructionPointerReference], [33, asm, '0x0091']);
    // The first byte of the probe, taken from the SCI.
    assert.equal((await dc.evaluateRequest({ expression: 'A' })).body.result, '$65');
    assert.equal((await dc.evaluateRequest({ expression: 'echo' })).body.result, '$0091');
    assert.equal((await dc.evaluateRequest({ expression: '[start+1]' })).body.result, '$C0');
    // The RAM holds the program as its records say.
    const want = s19Bytes(s19);
    const mem = await dc.customRequest('readMemory', { memoryReference: 'start', count: want.size });
    assert.deepEqual([...Buffer.from(mem.body.data, 'base64')], [...want.keys()].sort((x, y) => x - y).map((a) => want.get(a)));
    const dis = await dc.customRequest('disassemble', {
      memoryReference: at.instructionPointerReference, instructionOffset: -1, instructionCount: 3,
    });
    assert.deepEqual(dis.body.instructions.map((i) => [i.address, i.symbol, i.line]),
                     [['0x008F', undefined, 32], ['0x0091', 'echo', 33], ['0x0094', undefined, 34]]);

    // Let go: the check gets every echo.
    await dc.setBreakpointsRequest({ source: { path: asm }, breakpoints: [] });
    await dc.continueRequest({ threadId: 1 });
    const done = await check;
    assert.equal(done.status, 0, done.output);
    assert.match(done.output, /the test program runs and echoes/);
    await dc.disconnectRequest({});
  } finally {
    dc.stopAdapter();
    if (check) await check;
    await b.stop();
  }
});

test('a board lost mid-session: the requests that need it are refused naming it, and the adapter goes on', async () => {
  const b = await boardOnLink();
  const dc = client();
  try {
    await attached(dc, b.link, demoS19);
    // What the board refuses is said as it says it (its chip runs the
    // bootstrap ROM; the ROM takes no write).
    const refused = [
      [() => dc.nextRequest({ threadId: 1 }), /next: the chip runs no program of its own/],
      [() => dc.setVariableRequest({ variablesReference: 1, name: 'A', value: '1' }), /setVariable: the chip runs no program/],
      [() => dc.customRequest('writeMemory', { memoryReference: '0x1F00', data: 'AA==' }), /writeMemory: \$1F00 is .*nothing can be written there/],
    ];
    for (const [request, message] of refused) await assert.rejects(request(), message);

    const terminated = dc.waitForEvent('terminated', kWait);
    b.proc.kill('SIGKILL');
    await terminated;
    const lost = new RegExp(`the board at ${b.link.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} is lost`);
    for (const request of [
      () => dc.customRequest('readMemory', { memoryReference: 'start', count: 4 }),
      () => dc.stackTraceRequest({ threadId: 1 }),
      () => dc.continueRequest({ threadId: 1 }),
      () => dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [{ line: 26 }] }),
    ])
      await assert.rejects(request(), lost);
    // What needs no board is answered still.
    assert.equal((await dc.threadsRequest()).body.threads.length, 1);
    assert.equal((await dc.evaluateRequest({ expression: 'hello' })).body.result, '$081E');
    await dc.disconnectRequest({});
  } finally {
    dc.stopAdapter();
    await b.stop();
  }
});

test('an attached board held up past a request\'s time has that request refused, and the session goes on', async () => {
  const b = await boardOnLink();
  const dc = client();
  try {
    await dc.start();
    await dc.initializeRequest();
    await dc.attachRequest({ link: b.link, program: demoS19 });
    // Stopped, as the program serving a board is while it runs another:
    // the answers come once it goes on, after the requests gave up on them.
    b.proc.kill('SIGSTOP');
    const asked = outputMatching(dc, /^The board could not be asked: the board at .* did not answer in time/);
    await dc.configurationDoneRequest();
    await asked;
    await assert.rejects(dc.customRequest('readMemory', { memoryReference: '0x1F00', count: 32 }),
                         /readMemory: the board at .* did not answer in time/);
    b.proc.kill('SIGCONT');
    // The next requests get their own answers, as the board gives them.
    const mem = await dc.customRequest('readMemory', { memoryReference: '0x1FF8', count: 8 });
    const row = b.ctl('mem', '1FF8', '8').split(/\s+/).slice(1, 9).map((x) => parseInt(x, 16));
    assert.deepEqual([...Buffer.from(mem.body.data, 'base64')], row);
    assert.equal((await dc.evaluateRequest({ expression: '[$1FFE]' })).body.result, '$' + b.ctl('mem', '1FFE', '1').split(/\s+/)[1]);
    const bp = await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [{ line: 26 }] });
    assert.equal(bp.body.breakpoints[0].verified, true);

    // Held past the whole of the disconnect's wait: it is answered, and
    // says what the board may have kept.
    b.proc.kill('SIGSTOP');
    const told = outputMatching(dc, /did not answer in time.*breakpoints/);
    await dc.disconnectRequest({});
    await told;
  } finally {
    b.proc.kill('SIGCONT');
    dc.stopAdapter();
    await b.stop();
  }
});

test('a disconnect while the attached board is briefly held up still leaves it running without the session\'s breakpoints', async () => {
  const b = await boardOnLink();
  const dc = client();
  let resume;
  try {
    await dc.start();
    await attachHeld(dc, b, demoS19);
    await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [{ line: 26 }] });
    await dc.customRequest('setDataBreakpoints', { breakpoints: [{ dataId: '0x0011', accessType: 'write' }] });
    assert.match(b.ctl('status'), /chip=stopped/);
    b.proc.kill('SIGSTOP');
    resume = setTimeout(() => b.proc.kill('SIGCONT'), 2000);
    await dc.disconnectRequest({});
    assert.deepEqual([b.ctl('break').trim(), b.ctl('watch').trim()], ['', '']);
    assert.doesNotMatch(b.ctl('status'), /chip=stopped/);
  } finally {
    clearTimeout(resume);
    b.proc.kill('SIGCONT');
    dc.stopAdapter();
    await b.stop();
  }
});

test('attach: a breakpoint another client deleted is let go, and the next ones are set', async () => {
  const b = await boardOnLink();
  const dc = client();
  try {
    await attached(dc, b.link, demoS19);
    await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: [{ line: 26 }] });
    b.ctl('delete', '0812');
    for (const lines of [[25], [], [26]]) {
      const r = await dc.setBreakpointsRequest({ source: { path: demoAsm }, breakpoints: lines.map((line) => ({ line })) });
      assert.deepEqual(r.body.breakpoints.map((x) => x.verified), lines.map(() => true));
    }
    assert.equal(b.ctl('break').trim(), '$0812');
    await dc.disconnectRequest({});
    assert.equal(b.ctl('break').trim(), '');
  } finally {
    dc.stopAdapter();
    await b.stop();
  }
});

const readWrite = assemble('readwrite', [
  '\t.hc05',
  '\t.area\tCODE (ABS)',
  '\t.org\t0x007D',
  'start:\tlda\t*0x50',  // line 4: reads the byte
  '\tnop',               // 5
  '\tsta\t*0x50',        // 6: writes it
  '\tnop',               // 7
  'spin:\tbra\tspin',    // 8
  '',
].join('\n'));

for (const way of ways) {
  test(`${way}: a read and a write data breakpoint on the same byte each stop, and are cleared together`, () =>
    heldSession(way, readWrite.s19, async (dc) => {
      const set = await dc.customRequest('setDataBreakpoints', {
        breakpoints: [{ dataId: '0x0050', accessType: 'read' }, { dataId: '0x0050', accessType: 'write' }],
      });
      assert.deepEqual(set.body.breakpoints.map((x) => x.verified), [true, true]);
      for (const [access, line] of [['read', 5], ['write', 7]]) {
        const stop = dc.waitForEvent('stopped', kWait);
        await dc.continueRequest({ threadId: 1 });
        const e = await stop;
        assert.equal(e.body.reason, 'data breakpoint');
        assert.match(e.body.description, new RegExp(`watch \\$0050 ${access}`));
        assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, line);
      }
      // Cleared and set again: each change is taken.
      for (const breakpoints of [[], [{ dataId: '0x0050', accessType: 'write' }, { dataId: '0x0050', accessType: 'readWrite' }], []])
        await dc.customRequest('setDataBreakpoints', { breakpoints });
    }));
}
