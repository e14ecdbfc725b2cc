-- Neovim's built-in client on kem-check lsp, as an author uses it: open a
-- map with a trap, see the diagnostic, apply its quick fix, go to a map's
-- definition, rename a variable, quit. Any failure ends Neovim with status 1.
local game = os.getenv('KEM_GAME')
local editors = os.getenv('KEM_EDITORS')
local check = os.getenv('KEM_CHECK')

local function fail(what)
  io.stderr:write('nvim test: ' .. what .. '\n')
  vim.cmd('cquit 1')
end

local function expect(holds, what)
  if not holds then
    fail(what)
  end
end

vim.opt.runtimepath:prepend(editors .. '/vim')
vim.opt.runtimepath:append(editors .. '/vim/after')
package.path = editors .. '/nvim/?.lua;' .. package.path
vim.cmd('filetype plugin on')
vim.cmd('syntax on')

local exit_code = nil
require('kem').setup({
  cmd = { check, 'lsp' },
  on_exit = function(code)
    exit_code = code
  end,
})

vim.cmd('edit ' .. game .. '/game/start.kem')
expect(vim.bo.filetype == 'kem', 'the file type is ' .. vim.bo.filetype)

-- The trap: ".go celar", line 5 (from 0: 4), the name at columns 4-9.
local found = vim.wait(20000, function()
  for _, d in ipairs(vim.diagnostic.get(0)) do
    if d.code == 'go-missing' then
      return true
    end
  end
  return false
end, 50)
expect(found, 'no go-missing diagnostic')
local diagnostic
for _, d in ipairs(vim.diagnostic.get(0)) do
  if d.code == 'go-missing' then
    diagnostic = d
  end
end
expect(diagnostic.lnum == 4 and diagnostic.col == 4 and diagnostic.end_col == 9,
  string.format('the diagnostic is at %d:%d-%d', diagnostic.lnum, diagnostic.col, diagnostic.end_col))

local client = vim.lsp.get_active_clients()[1]
expect(client ~= nil, 'no client')

local function request(method, params)
  local replies = vim.lsp.buf_request_sync(0, method, params, 10000)
  expect(replies ~= nil, method .. ' got no reply')
  for _, reply in pairs(replies) do
    expect(reply.err == nil, method .. ' failed: ' .. vim.inspect(reply.err))
    return reply.result
  end
end

-- The quick fix: "Change to cellar".
local actions = request('textDocument/codeAction', {
  textDocument = { uri = vim.uri_from_bufnr(0) },
  range = { start = { line = 4, character = 4 }, ['end'] = { line = 4, character = 4 } },
  context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(0, 4) },
})
local fix
for _, action in ipairs(actions or {}) do
  if action.title == 'Change to cellar' then
    fix = action
  end
end
expect(fix ~= nil, 'no quick fix among ' .. vim.inspect(actions))
vim.lsp.util.apply_workspace_edit(fix.edit, client.offset_encoding)
expect(vim.api.nvim_buf_get_lines(0, 4, 5, false)[1] == '.go cellar',
  'the line is now ' .. vim.api.nvim_buf_get_lines(0, 4, 5, false)[1])
local cleared = vim.wait(20000, function()
  for _, d in ipairs(vim.diagnostic.get(0)) do
    if d.code == 'go-missing' then
      return false
    end
  end
  return true
end, 50)
expect(cleared, 'the go-missing diagnostic stayed after the fix')

-- Go to the map's definition, from the name after .go.
vim.api.nvim_win_set_cursor(0, { 5, 5 })
local locations = request('textDocument/definition', vim.lsp.util.make_position_params())
expect(locations ~= nil and #locations == 1, 'definition: ' .. vim.inspect(locations))
vim.lsp.util.jump_to_location(locations[1], client.offset_encoding)
expect(vim.fn.expand('%:t') == 'cellar.kem', 'jumped to ' .. vim.fn.expand('%:t'))

-- Rename a variable of cellar.kem's .set across the game.
vim.cmd('buffer ' .. game .. '/game/start.kem')
vim.api.nvim_win_set_cursor(0, { 1, 6 })
local edit = request('textDocument/rename', vim.tbl_extend('force',
  vim.lsp.util.make_position_params(), { newName = 'torch' }))
vim.lsp.util.apply_workspace_edit(edit, client.offset_encoding)
expect(vim.api.nvim_buf_get_lines(0, 0, 1, false)[1] == '.set torch',
  'start.kem line 1 is ' .. vim.api.nvim_buf_get_lines(0, 0, 1, false)[1])
vim.cmd('silent wall')
local cellar = table.concat(vim.fn.readfile(game .. '/game/cellar.kem'), '\n')
expect(cellar:find('.if torch', 1, true) ~= nil, 'cellar.kem: ' .. cellar)

-- Quit: the server is shut down and exits with 0.
vim.lsp.stop_client(client.id)
expect(vim.wait(10000, function() return exit_code ~= nil end, 50), 'the server did not exit')
expect(exit_code == 0, 'the server exited with ' .. tostring(exit_code))
vim.cmd('qall!')
