;;; emacs_test.el --- Emacs with eglot on kem-check lsp, in batch  -*- lexical-binding: t; -*-

;; As an author uses it: open a map with a trap, see the diagnostic, apply
;; its quick fix, go to a map's definition, rename a variable, quit.  Any
;; failure ends Emacs with status 1.

(package-initialize)
(require 'eglot)
(require 'flymake)
(require 'xref)
(require 'cl-lib)

(defvar kem-test-game (getenv "KEM_GAME"))
(load (expand-file-name "emacs/kem-mode.el" (getenv "KEM_EDITORS")))
(setq kem-check-program (getenv "KEM_CHECK"))
;; kem-mode's entry was read when eglot was already loaded.
(setq eglot-server-programs
      (cons `(kem-mode . (,kem-check-program "lsp")) eglot-server-programs))

(defun kem-test-fail (format-string &rest args)
  (message "emacs test: %s" (apply #'format format-string args))
  (kill-emacs 1))

(defun kem-test-wait (what predicate)
  (let ((deadline (+ (float-time) 30)))
    (while (and (not (funcall predicate)) (< (float-time) deadline))
      (accept-process-output nil 0.05))
    (unless (funcall predicate)
      (kem-test-fail "waited in vain for %s" what))))

(defun kem-test-diagnostic (code)
  (cl-find-if (lambda (d) (string-match-p (regexp-quote code) (flymake-diagnostic-text d)))
              (flymake-diagnostics)))

(defun kem-test-goto (line column)
  (goto-char (point-min))
  (forward-line (1- line))
  (move-to-column column))

(let* ((start (expand-file-name "game/start.kem" kem-test-game))
       (cellar (expand-file-name "game/cellar.kem" kem-test-game)))
  (find-file cellar)
  (find-file start)
  (unless (eq major-mode 'kem-mode)
    (kem-test-fail "the mode is %s" major-mode))
  (eglot-ensure)
  (run-hooks 'post-command-hook) ; eglot-ensure connects after the command
  (kem-test-wait "the server" (lambda () (eglot-current-server)))
  (flymake-start)
  (kem-test-wait "the go-missing diagnostic" (lambda () (kem-test-diagnostic "go-missing")))
  (let ((d (kem-test-diagnostic "go-missing")))
    (save-excursion
      (goto-char (flymake-diagnostic-beg d))
      (unless (and (= (line-number-at-pos) 5) (= (current-column) 4)
                   (= (- (flymake-diagnostic-end d) (flymake-diagnostic-beg d)) 5))
        (kem-test-fail "the diagnostic is at line %d column %d"
                       (line-number-at-pos) (current-column)))))
  ;; The quick fix.
  (kem-test-goto 5 5)
  (let* ((actions (eglot-code-actions (point) (point)))
         (fix (cl-find-if (lambda (a) (equal (plist-get a :title) "Change to cellar")) actions)))
    (unless fix
      (kem-test-fail "no quick fix among %S" actions))
    (eglot--apply-workspace-edit (plist-get fix :edit)))
  (kem-test-goto 5 0)
  (unless (looking-at-p "\\.go cellar$")
    (kem-test-fail "line 5 is %s" (thing-at-point 'line)))
  (kem-test-wait "the diagnostic to go"
                 (lambda ()
                   (eglot--signal-textDocument/didChange)
                   (flymake-start)
                   (not (kem-test-diagnostic "go-missing"))))
  ;; Go to the map's definition.
  (kem-test-goto 5 5)
  (let* ((backend (xref-find-backend))
         (items (xref-backend-definitions backend (xref-backend-identifier-at-point backend))))
    (unless (= (length items) 1)
      (kem-test-fail "definitions: %S" items))
    (let ((file (xref-file-location-file (xref-item-location (car items)))))
      (unless (string= (file-name-nondirectory file) "cellar.kem")
        (kem-test-fail "the definition is in %s" file))))
  ;; Rename the variable across the game.
  (kem-test-goto 1 6)
  (eglot-rename "torch")
  (goto-char (point-min))
  (unless (looking-at-p "\\.set torch$")
    (kem-test-fail "line 1 is %s" (thing-at-point 'line)))
  (with-current-buffer (find-buffer-visiting cellar)
    (goto-char (point-min))
    (unless (search-forward ".if torch" nil t)
      (kem-test-fail "cellar.kem: %s" (buffer-string))))
  ;; Quit: the server is shut down and exits with 0. (eglot-shutdown would
  ;; kill the process right after sending exit, without waiting for it.)
  (let* ((server (eglot-current-server))
         (process (jsonrpc--process server)))
    (setf (eglot--shutdown-requested server) t)
    (jsonrpc-request server :shutdown nil)
    (jsonrpc-notify server :exit nil)
    (kem-test-wait "the server to exit" (lambda () (not (process-live-p process))))
    (unless (= (process-exit-status process) 0)
      (kem-test-fail "the server exited with %d" (process-exit-status process))))
  (kill-emacs 0))
