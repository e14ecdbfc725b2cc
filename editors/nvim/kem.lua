-- Neovim's own LSP client for kem games: kem-check lsp is started for each
-- *.kem buffer, one server per game (the folder that holds game/). Put
-- this file in ~/.config/nvim/lua/ and call require('kem').setup() from
-- init.lua; the Vim file type and syntax (editors/vim) go in the runtime
-- path, as `make install` does.
local M = {}

-- The game's folder: the parent of the game/ that holds the file.
local function game_root(path)
  local folder = vim.fn.fnamemodify(path, ':p:h')
  if vim.fn.fnamemodify(folder, ':t') == 'game' then
    return vim.fn.fnamemodify(folder, ':h')
  end
  return nil
end

local clients = {}

function M.setup(options)
  options = options or {}
  local cmd = options.cmd or { 'kem-check', 'lsp' }
  vim.api.nvim_create_autocmd('FileType', {
    pattern = 'kem',
    callback = function(event)
      local root = game_root(vim.api.nvim_buf_get_name(event.buf))
      if root == nil then
        return
      end
      local config = {
        name = 'kem-check',
        cmd = cmd,
        root_dir = root,
        on_exit = options.on_exit,
        capabilities = vim.lsp.protocol.make_client_capabilities(),
      }
      if vim.lsp.start ~= nil then
        vim.lsp.start(config, { bufnr = event.buf })
        return
      end
      -- Neovim 0.7: one client per game, attached to each of its buffers.
      if clients[root] == nil or vim.lsp.client_is_stopped(clients[root]) then
        clients[root] = vim.lsp.start_client(config)
      end
      vim.lsp.buf_attach_client(event.buf, clients[root])
    end,
  })
end

return M
