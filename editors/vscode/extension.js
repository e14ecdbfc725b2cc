// The VS Code side of kem-check lsp: the server is the program itself,
// started on standard input and output for the *.kem files of a window.
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration('kem').get('checkPath') || 'kem-check';
  const server = { command, args: ['lsp'], transport: TransportKind.stdio };
  client = new LanguageClient(
    'kem',
    'kem-check lsp',
    { run: server, debug: server },
    {
      documentSelector: [{ scheme: 'file', language: 'kem' }],
      synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/game/*.kem') },
    },
  );
  context.subscriptions.push({ dispose: () => client && client.stop() });
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
