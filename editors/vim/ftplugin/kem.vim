" kem scripts: a line is a directive or a note, so no automatic wrapping
" or comment leaders; the ignore comment is the one comment kem-check reads.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal textwidth=0 formatoptions-=t formatoptions-=c
setlocal commentstring=kem-check:\ ignore\ %s
" Lines must end with a plain newline, the last one too.
setlocal fileformat=unix fixendofline
let b:undo_ftplugin = 'setlocal textwidth< formatoptions< commentstring< fileformat< fixendofline<'
