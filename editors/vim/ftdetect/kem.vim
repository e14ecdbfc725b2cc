" kem game scripts: game/NAME.kem.
autocmd BufRead,BufNewFile *.kem setfiletype kem
