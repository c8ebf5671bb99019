;;; dap-mode-attach.el --- dap-mode attached to an eepgm-board link
;;
;; Run by tests/dap/emacs.sh in batch mode once the demo runs on the board
;; at EEPGM_DAP_LINK, waiting for a key: the shipped attach template with
;; its :link set to that board, a breakpoint on line 26 of demo.asm, a key
;; on the link, and the stop that dap-mode sees.  Exits 0 when it is at
;; demo.asm:26 and the disconnect has left the board without the
;; breakpoint, 1 with the reason otherwise.

(package-initialize)
(require 'dap-mode)
(load (expand-file-name "editors/emacs/eepgm-dap.el" (getenv "EEPGM_SRC")))

(defun eepgm-test-fail (why)
  (message "FAIL: %s" why)
  (kill-emacs 1))

(defun eepgm-test-board (&rest words)
  "The answer of the board's control command WORDS."
  (with-output-to-string
    (apply #'call-process "eepgm-board" nil standard-output nil
           "--ctl" (getenv "EEPGM_DAP_LINK") words)))

(defun eepgm-test-wait (seconds done)
  "Runs Emacs's events until DONE returns non-nil or SECONDS pass; its value."
  (let ((deadline (+ (float-time) seconds)) (value nil))
    (while (and (not (setq value (funcall done))) (< (float-time) deadline))
      (accept-process-output nil 0.2))
    value))

(find-file (expand-file-name "demo.asm" (getenv "EEPGM_DAP_WORK")))
(asm-mode)
(goto-char (point-min))
(forward-line 25)
(dap-breakpoint-add)
(let ((template (copy-sequence
                 (cdr (assoc "eepgm: attach to the built-in board of eepgm"
                             dap-debug-template-configurations)))))
  (unless template (eepgm-test-fail "no attach template"))
  (dap-debug (plist-put template :link (getenv "EEPGM_DAP_LINK"))))

;; Once dap-mode's breakpoint is on the board, a key brings the text.
(unless (eepgm-test-wait 60 (lambda () (string-match-p "\\$0812" (eepgm-test-board "break"))))
  (eepgm-test-fail "the breakpoint never reached the board"))
(write-region "k" nil (getenv "EEPGM_DAP_LINK") nil (quote silent))
(let ((frame (eepgm-test-wait
              60 (lambda ()
                   (let ((s (dap--cur-session)))
                     (and s (dap--debug-session-thread-id s)
                          (dap--debug-session-active-frame s)))))))
  (unless frame (eepgm-test-fail "no stop within 60 s"))
  (let ((line (gethash "line" frame))
        (path (gethash "path" (gethash "source" frame))))
    (unless (equal line 26) (eepgm-test-fail (format "stopped at line %s" line)))
    (unless (equal (file-truename path) (file-truename (buffer-file-name)))
      (eepgm-test-fail (format "stopped in %s" path)))
    (message "attached, stopped at %s:%s" path line)))
(dap-disconnect (dap--cur-session))
(unless (eepgm-test-wait 30 (lambda () (string-match-p "\\`\\s-*\\'" (eepgm-test-board "break"))))
  (eepgm-test-fail (format "the board keeps %s" (eepgm-test-board "break"))))
(kill-emacs 0)
