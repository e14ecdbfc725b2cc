" Vim syntax for kem game scripts. Colours follow how kem reads a line: a
" directive starts its line (blanks before it allowed), .if and .elif act
" as a word and a blank anywhere, a description's lines are text up to a
" line that is .dend alone, and every other line is a note. Words that look
" like directives where kem reads text or a note are marked as traps.
if exists('b:current_syntax')
  finish
endif

syntax match kemNote /^.*$/ contains=kemCond
syntax match kemIgnore /^\s*kem-check: ignore.*$/
syntax match kemTrap /^\s*\.[A-Za-z]\+.*$/ contains=kemCond
syntax match kemLone /^\s*\.\(list\|loop\|lend\|tpo\|break\|exit\|die\|win\)\s*$/
syntax match kemLone /^\s*\.\(else\|fi\)$/
syntax match kemName /^\s*\.name\zs.*$/ contains=NONE
syntax match kemDirective /^\s*\.name/
syntax match kemLabel /^\s*\.opt\zs.*$/
syntax match kemDirective /^\s*\.opt/
syntax match kemSet /^\s*\.set [^ \t]*/ contains=kemDirective
syntax match kemDirective /^\s*\.set\ze /
syntax match kemGo /^\s*\.go .*$/ contains=kemDirective
syntax match kemDirective /^\s*\.go\ze /
syntax match kemCond /\(^\|[ \t]\)\zs\.\(if\|elif\)[ \t].*$/ contains=kemCondWord
syntax match kemCondWord /\.\(if\|elif\)\ze[ \t]/ contained
syntax region kemDesc matchgroup=kemDirective start=/^\s*\.desc/ end=/^\s*\.dend\s*$/ contains=kemCond,kemDescTrap
syntax match kemDescTrap /^\s*\.\(name\|desc\|list\|opt\|loop\|lend\|tpo\|set\|go\|break\|exit\|die\|win\|dend\)\>.*$/ contained

highlight default link kemNote Comment
highlight default link kemIgnore PreProc
highlight default link kemTrap Error
highlight default link kemDescTrap Error
highlight default link kemLone Keyword
highlight default link kemDirective Keyword
highlight default link kemCondWord Conditional
highlight default link kemCond Identifier
highlight default link kemName Title
highlight default link kemLabel String
highlight default link kemSet Identifier
highlight default link kemGo Type
highlight default link kemDesc String

let b:current_syntax = 'kem'
