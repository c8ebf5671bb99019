;;; eepgm-dap.el --- debug 68HC05 programs on eepgm's simulated board with dap-mode

;; Load it after dap-mode (Debian: elpa-dap-mode), e.g. in your init file:
;;   (with-eval-after-load 'dap-mode (load "/path/to/editors/emacs/eepgm-dap.el"))
;; then, in a .asm buffer whose program eepgm-asm has assembled, put a
;; breakpoint on a line (M-x dap-breakpoint-toggle) and start the session
;; with M-x dap-debug, "eepgm: run on the simulated board" (a board of the
;; session's own) or "eepgm: attach to the built-in board of eepgm" (the
;; program a running eepgm has put on its board; edit :link for an
;; eepgm-board link).  eepgm-board must be on PATH.

;;; Code:

(require 'dap-mode)

(defun eepgm-dap--populate (conf)
  "Fill in CONF for eepgm-board --dap: the adapter's command, and the
program (the current buffer's .s19) when the template leaves it out."
  (plist-put conf :dap-server-path '("eepgm-board" "--dap"))
  (unless (plist-get conf :program)
    (plist-put conf :program
               (concat (file-name-sans-extension (buffer-file-name)) ".s19")))
  (plist-put conf :name (or (plist-get conf :name) "eepgm"))
  conf)

(dap-register-debug-provider "eepgm" #'eepgm-dap--populate)

(dap-register-debug-template
 "eepgm: run on the simulated board"
 (list :type "eepgm"
       :request "launch"
       :name "eepgm"
       :stopOnEntry :json-false))

;; A board that eepgm or eepgm-batch also talks to: "sim" for the built-in
;; board of a running eepgm, else the link an eepgm-board serves.  The
;; session does all a launch does, through the board's control channel.
(dap-register-debug-template
 "eepgm: attach to the built-in board of eepgm"
 (list :type "eepgm"
       :request "attach"
       :name "eepgm attached"
       :link "sim"))

;; dap-mode sets breakpoints in buffers of the modes it knows; an assembly
;; buffer (asm-mode) is one once its major mode is listed here.
(add-hook 'asm-mode-hook #'dap-mode)

(provide 'eepgm-dap)
;;; eepgm-dap.el ends here
