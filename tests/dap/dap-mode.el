;;; dap-mode.el --- a session of Emacs's dap-mode on eepgm-board --dap
;;
;; Run by tests/dap/emacs.sh in batch mode: editors/emacs/eepgm-dap.el
;; loaded as a user loads it, a breakpoint on line 26 of demo.asm (its
;; "sta *SCDR"), dap-debug with the shipped template's settings, and the
;; stop that dap-mode sees: the frame's source file and line.  Exits 0 when
;; they are right, 1 with the reason otherwise.

(package-initialize)
(require 'dap-mode)
(load (expand-file-name "editors/emacs/eepgm-dap.el" (getenv "EEPGM_SRC")))

(defun eepgm-test-fail (why)
  (message "FAIL: %s" why)
  (kill-emacs 1))

(find-file (expand-file-name "demo.asm" (getenv "EEPGM_DAP_WORK")))
(asm-mode)
(goto-char (point-min))
(forward-line 25)
(dap-breakpoint-add)
(dap-debug (list :type "eepgm" :request "launch" :name "eepgm" :stopOnEntry :json-false))

;; dap-mode keeps the stopped thread's top frame as the session's active one.
(let ((deadline (+ (float-time) 60)) (frame nil))
  (while (and (not frame) (< (float-time) deadline))
    (accept-process-output nil 0.2)
    (let ((s (dap--cur-session)))
      (when (and s (dap--debug-session-thread-id s))
        (setq frame (dap--debug-session-active-frame s)))))
  (unless frame (eepgm-test-fail "no stop within 60 s"))
  (let ((line (gethash "line" frame))
        (path (gethash "path" (gethash "source" frame))))
    (unless (equal line 26) (eepgm-test-fail (format "stopped at line %s" line)))
    (unless (equal (file-truename path) (file-truename (buffer-file-name)))
      (eepgm-test-fail (format "stopped in %s" path)))
    (message "stopped at %s:%s" path line)))
(dap-disconnect (dap--cur-session))
(accept-process-output nil 0.5)
(kill-emacs 0)
