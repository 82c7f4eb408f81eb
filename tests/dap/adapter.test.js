// zorn dap as VS Code drives it: the debug adapter test client starts `zorn dap`, launches the
// sdcc-built test program on the virtual emulator and exercises breakpoints, the stack, scopes,
// variables, stepping, the serial output, pause and disconnect. Expected values come from the
// C source (program/dapdemo.c), lines from its markers.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const ZORN = process.env.ZORN_BIN;
const PROGRAM = process.env.DAP_PROGRAM;
const SOURCE = process.env.DAP_SOURCE;
if (!ZORN || !PROGRAM || !SOURCE) {
    throw new Error('ZORN_BIN, DAP_PROGRAM and DAP_SOURCE name zorn, the program and its source');
}
const sourceLines = fs.readFileSync(SOURCE, 'utf8').split('\n');
const lineOf = (marker) => {
    const index = sourceLines.findIndex((line) => line.includes(`/* ${marker} */`));
    assert.ok(index >= 0, `no ${marker} in the source`);
    return index + 1;
};
const AREA_WIDTH = lineOf('AREA_WIDTH');
const AREA_HEIGHT = lineOf('AREA_HEIGHT');
const MAIN_FIRST = lineOf('MAIN_FIRST');
const MAIN_CALL = lineOf('MAIN_CALL');
const MAIN_LOOP = lineOf('MAIN_LOOP');
const MAIN_AFTER = lineOf('MAIN_AFTER');

describe('zorn dap', function () {
    let dc;
    let dir;
    let outputs;
    let ended; // the test disconnected: the adapter has ended itself

    beforeEach(async function () {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorn-dap-'));
        const env = { ...process.env, ZORN_SIM_SPEED: 'max' };
        for (const name of ['ZORN_EMULATOR', 'ZORN_SIM_STATE', 'ZORN_SIM_CHIP', 'ZORN_SIM_FAULT']) {
            delete env[name];
        }
        dc = new DebugClient(ZORN, 'dap', 'zorn', { env, cwd: dir }, !!process.env.DAP_STDERR);
        outputs = [];
        ended = false;
        dc.on('output', (event) => outputs.push(event.body));
        await dc.start();
    });

    afterEach(async function () {
        if (!ended) {
            await dc.stop();
        }
        fs.rmSync(dir, { recursive: true, force: true });
    });

    const launchArgs = (extra = {}) => ({
        program: PROGRAM,
        sourceDirs: [path.dirname(SOURCE)],
        chip: 'KM4013',
        emulator: 'sim',
        simState: path.join(dir, 'state.bin'),
        ...extra,
    });
    const serialText = () =>
        outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join('');

    // Sends a request that moves the target and returns the stopped event it ends with.
    async function move(command, args = {}) {
        const [stopped] = await Promise.all([
            dc.waitForEvent('stopped'),
            dc.customRequest(command, { threadId: 1, ...args }),
        ]);
        return stopped.body;
    }
    async function frames() {
        return (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
    }
    async function where() {
        const top = (await frames())[0];
        return [top.name, top.line];
    }
    async function children(reference) {
        assert.ok(reference > 0, 'nothing to expand');
        return (await dc.variablesRequest({ variablesReference: reference })).body.variables;
    }
    const named = (variables, name) => {
        const found = variables.find((v) => v.name === name);
        assert.ok(found, `no ${name} among ${variables.map((v) => v.name).join(', ')}`);
        return found;
    };
    // Launches with line breakpoints and runs to the first.
    async function runToLines(lines, extra = {}) {
        await Promise.all([
            dc.waitForEvent('initialized').then(async () => {
                await dc.setBreakpointsRequest({
                    source: { path: SOURCE },
                    breakpoints: lines.map((line) => ({ line })),
                });
                return dc.configurationDoneRequest();
            }),
            dc.launch(launchArgs(extra)),
            dc.waitForEvent('stopped'),
        ]);
    }

    it('stops at a line breakpoint after the target greeted on its serial port', async function () {
        await dc.hitBreakpoint(launchArgs(), { path: SOURCE, line: MAIN_CALL });
        assert.strictEqual(serialText(), 'dap\r\n');
    });

    it('debugs the chip in the socket when the launch names none', async function () {
        await dc.hitBreakpoint(launchArgs({ chip: undefined }), { path: SOURCE, line: MAIN_CALL });
    });

    it('shows the stack, scopes and nested variables, sets a member and steps out', async function () {
        await runToLines([AREA_WIDTH]);
        const stack = await frames();
        assert.deepStrictEqual(stack.map((f) => [f.name, f.line]), [
            ['area', AREA_WIDTH],
            ['main', MAIN_CALL],
        ]);
        assert.strictEqual(stack[0].source.path, SOURCE);

        const scopes = (await dc.scopesRequest({ frameId: stack[0].id })).body.scopes;
        const globals = named(scopes, 'Globals');
        const box = named(await children(globals.variablesReference), 'box');
        assert.match(box.value, /kind = 3/);
        const members = await children(box.variablesReference);
        assert.match(named(members, 'kind').value, /^3\b/);
        const corners = await children(named(members, 'corner').variablesReference);
        assert.deepStrictEqual(corners.map((c) => c.name), ['[0]', '[1]']);
        const far = await children(named(corners, '[1]').variablesReference);
        assert.strictEqual(named(far, 'x').value, '4');
        assert.strictEqual(named(far, 'y').value, '6');

        const set = await dc.setVariableRequest({
            variablesReference: named(corners, '[1]').variablesReference,
            name: 'x',
            value: '10',
        });
        assert.strictEqual(set.body.value, '10');
        const evaluated = await dc.evaluateRequest({
            expression: 'box.corner[1].x',
            frameId: stack[0].id,
        });
        assert.strictEqual(evaluated.body.result, '10');

        // The caller computes with the value set: (10 - 1) * (6 - 2).
        assert.strictEqual((await move('stepOut')).reason, 'step');
        assert.deepStrictEqual(await where(), ['main', MAIN_CALL]);
        await move('next');
        assert.deepStrictEqual(await where(), ['main', MAIN_AFTER]);
        const total = await dc.evaluateRequest({ expression: 'total', frameId: 1 });
        assert.strictEqual(total.body.result, '36');
    });

    it('steps into a call, over its lines and out of it', async function () {
        await runToLines([MAIN_CALL]);
        assert.strictEqual((await move('stepIn')).reason, 'step');
        assert.deepStrictEqual(await where(), ['area', AREA_WIDTH]);
        await move('next');
        assert.deepStrictEqual(await where(), ['area', AREA_HEIGHT]);
    });

    it('steps out of a call from its second line', async function () {
        await runToLines([AREA_HEIGHT]);
        await move('stepOut');
        assert.deepStrictEqual(await where(), ['main', MAIN_CALL]);
    });

    it('stops at main on entry and at a function breakpoint', async function () {
        await Promise.all([
            dc.waitForEvent('initialized').then(async () => {
                const set = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'area' }] });
                assert.strictEqual(set.body.breakpoints[0].verified, true);
                return dc.configurationDoneRequest();
            }),
            dc.launch(launchArgs({ stopOnEntry: true })),
            dc.assertStoppedLocation('entry', { path: SOURCE }),
        ]);
        assert.strictEqual((await where())[0], 'main');
        const stopped = await move('continue');
        assert.strictEqual(stopped.reason, 'function breakpoint');
        assert.strictEqual((await where())[0], 'area');
    });

    it('gives a fifth breakpoint back unverified, with the reason', async function () {
        await dc.launch(launchArgs());
        const lines = [MAIN_FIRST, MAIN_FIRST + 1, MAIN_FIRST + 2, MAIN_FIRST + 3, MAIN_CALL];
        const set = await dc.setBreakpointsRequest({
            source: { path: SOURCE },
            breakpoints: lines.map((line) => ({ line })),
        });
        const verified = set.body.breakpoints.map((b) => b.verified);
        assert.deepStrictEqual(verified, [true, true, true, true, false]);
        assert.match(set.body.breakpoints[4].message, /breakpoint/i);
        const functions = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'area' }] });
        assert.strictEqual(functions.body.breakpoints[0].verified, false);
        assert.ok(functions.body.breakpoints[0].message);
    });

    it('pauses a running target and disconnects', async function () {
        await Promise.all([
            dc.waitForEvent('initialized').then(() => dc.configurationDoneRequest()),
            dc.launch(launchArgs()),
        ]);
        await new Promise((resolve) => setTimeout(resolve, 300));
        const [stopped] = await Promise.all([dc.waitForEvent('stopped'), dc.pauseRequest({ threadId: 1 })]);
        assert.strictEqual(stopped.body.reason, 'pause');
        assert.strictEqual((await where())[0], 'main');
        assert.strictEqual(serialText(), 'dap\r\n');
        const memory = await dc.customRequest('readMemory', { memoryReference: 'xdata:0x0100', count: 9 });
        // kind, then the corners' x and y as little-endian ints.
        assert.deepStrictEqual([...Buffer.from(memory.body.data, 'base64')], [3, 1, 0, 2, 0, 4, 0, 6, 0]);
        const disconnected = await dc.disconnectRequest({});
        assert.strictEqual(disconnected.success, true);
        ended = true;
    });

    it('pauses a run whose pause was sent right behind its continue', async function () {
        await runToLines([MAIN_CALL]);
        // Both requests go out at once: the pause may be read before the run has begun.
        const [stopped] = await Promise.all([
            dc.waitForEvent('stopped'),
            dc.continueRequest({ threadId: 1 }),
            dc.pauseRequest({ threadId: 1 }),
        ]);
        assert.strictEqual(stopped.body.reason, 'pause');
        // A pause is for the runs requested before it: the next continue runs on to the loop.
        await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [{ line: MAIN_LOOP }] });
        assert.strictEqual((await move('continue')).reason, 'breakpoint');
        assert.deepStrictEqual(await where(), ['main', MAIN_LOOP]);
    });

    it('answers bad requests with error responses', async function () {
        const expectError = async (promise, pattern) => {
            await assert.rejects(promise, (error) => {
                assert.match(error.message, pattern);
                return true;
            });
        };
        await dc.initializeRequest();
        await expectError(dc.stackTraceRequest({ threadId: 1 }), /no program is loaded/);
        await expectError(dc.launchRequest({ emulator: 'sim' }), /"program"/);
        await expectError(dc.launchRequest(launchArgs({ emulator: 'jtag' })), /"emulator"/);
        // USB first: once the virtual emulator is in place it serves the rest of the process.
        await expectError(dc.launchRequest(launchArgs({ emulator: 'usb' })), /no emulator/);
        await expectError(dc.launchRequest(launchArgs({ program: path.join(dir, 'none.ihx') })), /none\.ihx/);
    });
});
