// Starts `zorn dap` for every debug session of type "zorn". The program comes from the setting
// zorn.path (default: zorn on PATH).
'use strict';
const vscode = require('vscode');

function activate(context) {
    context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('zorn', {
        createDebugAdapterDescriptor() {
            const program = vscode.workspace.getConfiguration('zorn').get('path') || 'zorn';
            return new vscode.DebugAdapterExecutable(program, ['dap']);
        },
    }));
}

function deactivate() {}

module.exports = { activate, deactivate };
