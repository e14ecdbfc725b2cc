;;; kem-mode.el --- Major mode for kem game scripts  -*- lexical-binding: t; -*-

;;; Commentary:

;; Colours follow how kem reads a line: a directive starts its line, .if
;; and .elif act as a word and a blank anywhere, every other line is a note
;; (a description's text too, as far as colours go: kem-check lsp tells them
;; apart).  With eglot, `M-x eglot' (or `eglot-ensure' in `kem-mode-hook')
;; starts `kem-check lsp' for the game: the folder that holds game/.

;;; Code:

(defgroup kem nil "Editing kem game scripts." :group 'languages)

(defcustom kem-check-program "kem-check"
  "The kem-check program that eglot starts as a language server."
  :type 'string)

(defconst kem-mode--font-lock
  `((,(rx bol (* blank) "kem-check: ignore" (* nonl)) . font-lock-preprocessor-face)
    (,(rx bol (* blank) (group "." (or "name" "opt")) (group (* nonl)))
     (1 font-lock-keyword-face) (2 font-lock-string-face))
    (,(rx bol (* blank) (group ".set") " " (group (* (not (any " \t")))))
     (1 font-lock-keyword-face) (2 font-lock-variable-name-face))
    (,(rx bol (* blank) (group ".go") " " (group (* nonl)))
     (1 font-lock-keyword-face) (2 font-lock-type-face))
    (,(rx bol (* blank) (group "." (or "desc" "dend" "list" "loop" "lend" "tpo"
                                       "break" "exit" "die" "win"))
          (* blank) eol)
     1 font-lock-keyword-face)
    (,(rx bol (* blank) (group ".desc")) 1 font-lock-keyword-face)
    (,(rx bol (* blank) (group "." (or "else" "fi")) eol) 1 font-lock-keyword-face)
    (,(rx (or bol blank) (group "." (or "if" "elif")) blank (group (* nonl)))
     (1 font-lock-keyword-face) (2 font-lock-variable-name-face))
    (,(rx bol (* blank) (group "." (+ alpha)) (* nonl)) 1 font-lock-warning-face))
  "What kem reads as directives, and words that only look like them.")

(defun kem-mode--project (dir)
  "The game holding DIR, as a project: the folder that holds game/."
  (let ((root (locate-dominating-file dir "game")))
    (and root (file-directory-p (expand-file-name "game" root))
         (cons 'transient root))))

;;;###autoload
(define-derived-mode kem-mode prog-mode "kem"
  "Major mode for kem game scripts."
  (setq-local font-lock-defaults '(kem-mode--font-lock t))
  (setq-local comment-start "kem-check: ignore ")
  (setq-local require-final-newline t)
  (setq-local indent-tabs-mode nil)
  (setq-local buffer-file-coding-system 'utf-8-unix)
  (add-hook 'project-find-functions #'kem-mode--project nil t))

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.kem\\'" . kem-mode))

;;;###autoload
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs
               `(kem-mode . (,kem-check-program "lsp"))))

(provide 'kem-mode)

;;; kem-mode.el ends here
