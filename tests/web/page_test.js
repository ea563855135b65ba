#!/usr/bin/env node
// Tests the demo's web page in the machine's Chromium, headless, through our own server:
//
//   1. running from tick 52000, the title becomes the frame-rate caption with xcount above 0,
//      the line under the canvas shows the same text, and the page reports the rate at which
//      the browser shows frames (both rates are printed);
//   2. with the tick frozen, the canvas holds exactly the pixels of engine-render's PNG of that
//      tick, for each tick given;
//   3. a missing or broken texture shows the loader's message (a bad tick parameter its own),
//      the canvas stays white and the caption stays the initial one;
//   4. no error reaches the browser's console in 1 and 2 (in 3 only the failed texture's
//      request may be reported);
//   5. in a module of its own, every fill kernel the module runs (the WebAssembly SIMD one
//      among them) fills thousands of random spans, and runs of every length both ways,
//      exactly as the plain kernel does;
//   6. with --models: each model named in the URL (?scene=models/NAME, served beside the page)
//      and each opened from disk through the file input (the .obj with its .mtl and picture
//      chosen together, the .glb alone) fills the canvas with exactly the pixels of
//      engine-render's PNG of it at the frozen tick, the caption counting its triangles; a
//      scene name outside the page's folder or on another site is refused without a request,
//      and a missing or broken model shows the loader's message, the canvas white;
//   7. with --models and --engine-render: the viewer's URL parameters (shading, background,
//      view) and the page's shading and colour controls give engine-render's pixels with the
//      same options; a bad value shows the program's message; a mouse drag on the canvas turns
//      the model by its pixels, and the view button's --view then gives engine-render's pixels,
//      as does the page started with it; the wheel, a two-finger pinch, R and space do what
//      they say; paused, the frames stand still on a view engine-render draws alike.
//   8. served by our server (cross-origin isolated), the page draws with WebAssembly threads,
//      as many as the browser's processors up to 8 (threads=N asks for N; a bad N shows the
//      program's message); served without the isolation headers, as a plain file server, on one
//      thread; either way the kernels' self-check passes and the canvas holds exactly
//      engine-render's pixels, at the frozen ticks, for the models and for --large's model.
//
//   page_test.js --page DIR --reference DIR --ticks T,T,... [--screenshot FILE] [--out DIR]
//                [--models DIR --model-tick T [--engine-render FILE] [--large FILE]]
//
// --reference holds engine-render's frames as tick-<T>.png, and those of the models in --models
// (surface.obj with surface.mtl and wall.jpg, surface.glb) as scene-<name>.png at --model-tick,
// and of --large's model (a .glb of many triangles, for the threads' share of the set-up) as
// scene-large.glb.png at --model-tick;
// --out receives the canvas of a failing comparison (canvas-<T>.png, diff-<T>.png with wrong
// pixels red).
'use strict';

const assert = require('assert');
const child = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const caption = /^Engine v0\.1 Software rendering 100 polygons\. FPS=(\d+) xcount=(-?\d+)$/;
const initialCaption = 'Engine v0.1 Software rendering 100 polygons.';

function parseArguments(args) {
    const options = { ticks: [], screenshot: null, out: null };
    for (let i = 0; i < args.length; i += 2) {
        const value = args[i + 1];
        if (value === undefined) throw new Error(`${args[i]} needs a value`);
        switch (args[i]) {
            case '--page': options.page = path.resolve(value); break;
            case '--reference': options.reference = path.resolve(value); break;
            case '--ticks': options.ticks = value.split(',').map(Number); break;
            case '--screenshot': options.screenshot = path.resolve(value); break;
            case '--out': options.out = path.resolve(value); break;
            case '--models': options.models = path.resolve(value); break;
            case '--model-tick': options.modelTick = Number(value); break;
            case '--engine-render': options.engineRender = path.resolve(value); break;
            case '--large': options.large = path.resolve(value); break;
            default: throw new Error(`unknown option '${args[i]}'`);
        }
    }
    if (!options.page || !options.reference) throw new Error('--page and --reference are needed');
    return options;
}

// ---------------------------------------------------------------------------------------------
// PNG files: 8-bit RGB or RGBA, not interlaced, as engine-render writes them.

function crc32(bytes) {
    let c, crc = 0xffffffff;
    for (const b of bytes) {
        c = (crc ^ b) & 0xff;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crc = (crc >>> 8) ^ c;
    }
    return (crc ^ 0xffffffff) >>> 0;
}

// { width, height, rgba } of a PNG file.
function readPng(file) {
    const data = fs.readFileSync(file);
    assert.strictEqual(data.toString('latin1', 1, 4), 'PNG', `${file} is not a PNG`);
    let offset = 8, width = 0, height = 0, type = 0;
    const idat = [];
    while (offset < data.length) {
        const length = data.readUInt32BE(offset);
        const kind = data.toString('latin1', offset + 4, offset + 8);
        const body = data.subarray(offset + 8, offset + 8 + length);
        if (kind === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            type = body[9];
            assert.ok(body[8] === 8 && (type === 2 || type === 6) && body[12] === 0,
                      `${file}: only 8-bit RGB or RGBA without interlacing is read here`);
        } else if (kind === 'IDAT') {
            idat.push(body);
        }
        offset += 12 + length;
    }
    const channels = type === 6 ? 4 : 3, stride = width * channels;
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? rows[y * stride + x - channels] : 0;
            const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
            const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
            let v = line[x];
            if (filter === 1) v += a;
            else if (filter === 2) v += b;
            else if (filter === 3) v += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            rows[y * stride + x] = v & 0xff;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        rows.copy(rgba, i * 4, i * channels, i * channels + 3);
        rgba[i * 4 + 3] = channels === 4 ? rows[i * 4 + 3] : 255;
    }
    return { width, height, rgba };
}

function writePng(file, width, height, rgba) {
    const chunk = (kind, body) => {
        const head = Buffer.alloc(8);
        head.writeUInt32BE(body.length, 0);
        head.write(kind, 4, 'latin1');
        const crc = Buffer.alloc(4);
        crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
        return Buffer.concat([head, body, crc]);
    };
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(width, 0);
    ihdr.writeUInt32BE(height, 4);
    ihdr.set([8, 6, 0, 0, 0], 8);
    const raw = Buffer.alloc((width * 4 + 1) * height);
    for (let y = 0; y < height; ++y) rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                               chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
    const tmp = `${file}.tmp`;
    fs.writeFileSync(tmp, png);
    fs.renameSync(tmp, file);
}

// ---------------------------------------------------------------------------------------------
// The server and the browser

// Starts our server on a free port for Root, with the server's options Args; resolves to
// { url, stop }.
function serve(root, args = []) {
    return new Promise((resolve, reject) => {
        const server = child.spawn(process.execPath,
                                   [path.join(__dirname, '../../scripts/web-server.js'), '--root', root, '--port', '0', '--quiet', ...args],
                                   { stdio: ['ignore', 'pipe', 'inherit'] });
        let text = '';
        server.stdout.on('data', (chunk) => {
            text += chunk;
            const match = /at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
            if (match) resolve({ url: match[1], stop: () => server.kill('SIGTERM') });
        });
        server.on('exit', (code) => reject(new Error(`the server ended with status ${code}`)));
    });
}

async function launch(profile) {
    const args = ['--headless=new', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`,
                  // Frames go on while the page is hidden or in the background.
                  '--disable-background-timer-throttling', '--disable-renderer-backgrounding'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, defaultViewport: { width: 680, height: 660 } });
}

// Opens Url in a new tab, gathering what the console and the page report.
async function open(browser, url) {
    const page = await browser.newPage();
    const problems = [], requests = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('console', (message) => {
        if (message.type() === 'error' || message.type() === 'warn' || message.type() === 'warning')
            problems.push(`console ${message.type()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
    page.on('response', (response) => {
        if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
    });
    await page.goto(url, { waitUntil: 'load' });
    return { page, problems, requests };
}

const canvasPixels = (page) => page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { width: image.width, height: image.height, rgba: Array.from(image.data) };
});

// The canvas against the PNG file Expected: the number of pixels that differ; a canvas that
// differs is saved in Out as canvas-<Name>.png beside diff-<Name>.png (wrong pixels red).
async function compareCanvas(page, expectedFile, out, name) {
    const expected = readPng(expectedFile);
    const actual = await canvasPixels(page);
    assert.strictEqual(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`);
    let wrong = 0;
    const diff = Buffer.from(actual.rgba);
    for (let i = 0; i < actual.rgba.length; i += 4) {
        const same = actual.rgba[i] === expected.rgba[i] && actual.rgba[i + 1] === expected.rgba[i + 1] &&
                     actual.rgba[i + 2] === expected.rgba[i + 2] && actual.rgba[i + 3] === expected.rgba[i + 3];
        if (!same) {
            ++wrong;
            diff.set([255, 0, 0, 255], i);
        }
    }
    console.log(`     ${wrong} of ${actual.width * actual.height} pixels differ`);
    if (wrong && out) {
        fs.mkdirSync(out, { recursive: true });
        writePng(path.join(out, `canvas-${name}.png`), actual.width, actual.height, Buffer.from(actual.rgba));
        writePng(path.join(out, `diff-${name}.png`), actual.width, actual.height, diff);
    }
    return wrong;
}

// The page's state after it failed: the message, the caption, a white canvas.
async function failedState(page) {
    await page.waitForFunction(() => document.body.dataset.state === 'failed', { timeout: 20000 });
    const state = await page.evaluate(() => ({
        error: document.getElementById('error').hidden ? null : document.getElementById('error').textContent,
        title: document.title,
        line: document.getElementById('caption').textContent,
    }));
    state.white = (await canvasPixels(page)).rgba.every((v) => v === 255);
    return state;
}

// ---------------------------------------------------------------------------------------------
// The tests

const results = [];
async function check(title, body) {
    const start = Date.now();
    try {
        await body();
        results.push({ title, ok: true });
        console.log(`ok   ${title} (${Date.now() - start} ms)`);
    } catch (error) {
        results.push({ title, ok: false });
        console.log(`FAIL ${title}: ${error.message}`);
    }
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'engine-web-test-'));
    const server = await serve(options.page);
    const browser = await launch(path.join(work, 'profile'));
    try {
        await check('the title shows the frame-rate caption with xcount above 0', async () => {
            const { page, problems } = await open(browser, `${server.url}index.html?tick=52000`);
            await page.waitForFunction(() => /FPS=\d+ xcount=[1-9]/.test(document.title), { timeout: 20000 });
            // The screenshot right after the first report, near the start tick's camera angle.
            if (options.screenshot) {
                const tmp = `${options.screenshot}.tmp.png`;
                await page.screenshot({ path: tmp });
                fs.renameSync(tmp, options.screenshot);
                console.log(`     screenshot: ${options.screenshot}`);
            }
            // A few seconds more: the last caption, and the rate at which the browser shows frames.
            await page.waitForFunction(() => document.body.dataset.shown !== undefined, { timeout: 20000 });
            // The rendering rate: the median of the captions' rates sampled over 3 s.
            const rates = [];
            for (let i = 0; i < 30; ++i) {
                await new Promise((resolve) => setTimeout(resolve, 100));
                const m = caption.exec(await page.title());
                if (m) rates.push(Number(m[1]));
            }
            rates.sort((a, b) => a - b);
            const rendering = rates[Math.floor(rates.length / 2)];
            const state = await page.evaluate(() => ({
                title: document.title,
                line: document.getElementById('caption').textContent,
                shown: Number(document.body.dataset.shown),
                error: document.getElementById('error').hidden ? '' : document.getElementById('error').textContent,
            }));
            const match = caption.exec(state.title);
            assert.ok(match, `title "${state.title}" is not the caption`);
            assert.ok(Number(match[2]) > 0, `xcount ${match[2]} is not above 0`);
            assert.strictEqual(state.line, state.title, 'the line under the canvas differs from the title');
            assert.strictEqual(state.error, '');
            const threads = await page.evaluate(() => document.body.dataset.threads);
            console.log(`     rendering: ${rendering} frames/s (caption); shown by the browser: ${state.shown} frames/s; threads: ${threads}`);
            console.log(`     caption: ${state.title}`);
            assert.deepStrictEqual(problems, []);
            await page.close();
        });

        await threadChecks(browser, options, work, true);
        await threadChecks(browser, options, work, false);

        // Pages that cannot start: a texture missing or broken, each served from a folder of
        // its own, or a bad tick.
        const cases = [
            { title: 'a missing wall.jpg', remove: 'wall.jpg', message: 'Cannot open file "/wall.jpg". No such file or directory' },
            { title: 'a missing height.jpg', remove: 'height.jpg', message: 'Cannot open file "/height.jpg". No such file or directory' },
            { title: 'a height.jpg that is no JPEG', replace: 'height.jpg', message: 'JPEG error #53' },
            { title: 'a tick that is no number', query: '?tick=12x&freeze',
              message: "tick takes a whole number of milliseconds from 0 to 4294967295, not '12x'" },
            { title: 'a tick beyond 32 bits', query: '?tick=4294967296',
              message: "tick takes a whole number of milliseconds from 0 to 4294967295, not '4294967296'" },
            { title: 'a negative tick', query: '?tick=-5',
              message: "tick takes a whole number of milliseconds from 0 to 4294967295, not '-5'" },
        ];
        for (const c of cases) {
            await check(`${c.title} shows ${c.query ? 'why the page cannot start' : "the loader's message"}`, async () => {
                const folder = path.join(work, c.title.replace(/\W+/g, '-'));
                fs.cpSync(options.page, folder, { recursive: true });
                if (c.remove) fs.rmSync(path.join(folder, c.remove));
                if (c.replace) fs.writeFileSync(path.join(folder, c.replace), 'this is not a picture\n');
                const broken = await serve(folder);
                try {
                    const { page, problems } = await open(browser, `${broken.url}index.html${c.query || ''}`);
                    await page.waitForFunction(() => document.body.dataset.state !== undefined, { timeout: 20000 });
                    const state = await page.evaluate(() => ({
                        state: document.body.dataset.state,
                        error: document.getElementById('error').textContent,
                        hidden: document.getElementById('error').hidden,
                        title: document.title,
                    }));
                    assert.strictEqual(state.state, 'failed');
                    assert.strictEqual(state.hidden, false, 'the message is not shown');
                    assert.strictEqual(state.error, c.message);
                    assert.strictEqual(state.title, initialCaption);
                    const pixels = await canvasPixels(page);
                    assert.ok(pixels.rgba.every((v) => v === 255), 'the canvas is not white');
                    // Only the failed request of the missing file may be reported.
                    const expected = c.remove ? [`HTTP 404: ${broken.url}${c.remove}`] : [];
                    const others = problems.filter((p) => !expected.includes(p) && !/status of 404/.test(p));
                    assert.deepStrictEqual(others, []);
                    await page.close();
                } finally {
                    broken.stop();
                }
            });
        }
        if (options.models) await modelChecks(browser, options, work);
        if (options.models && options.engineRender) await viewerChecks(browser, options, work);
    } finally {
        await browser.close();
        server.stop();
        fs.rmSync(work, { recursive: true, force: true });
    }
    const failed = results.filter((r) => !r.ok).length;
    console.log(`${results.length - failed} of ${results.length} passed`);
    process.exit(failed ? 1 : 0);
}

// The page as our server isolates it, with threads, or as a plain file server serves it, on one
// thread (item 8 above): the threads it reports, the kernels' self-check, and engine-render's
// pixels at the frozen ticks and of the models.
async function threadChecks(browser, options, work, isolated) {
    const folder = path.join(work, isolated ? 'isolated' : 'plain');
    fs.cpSync(options.page, folder, { recursive: true });
    if (options.models) fs.cpSync(options.models, path.join(folder, 'models'), { recursive: true });
    if (options.large) {
        fs.mkdirSync(path.join(folder, 'models'), { recursive: true });
        fs.copyFileSync(options.large, path.join(folder, 'models', 'large.glb'));
    }
    const server = await serve(folder, isolated ? [] : ['--no-isolation']);
    const how = isolated ? 'isolated, on threads' : 'not isolated, on one thread';
    // The page's threads once it started, against what it should take here.
    const threadsOf = async (page) => {
        await page.waitForFunction(() => document.body.dataset.threads !== undefined, { timeout: 20000 });
        return page.evaluate(() => ({
            threads: Number(document.body.dataset.threads),
            line: document.getElementById('threads').textContent,
            isolated: self.crossOriginIsolated,
            most: Math.min(navigator.hardwareConcurrency || 1, 8),
        }));
    };
    const expectThreads = async (page, asked) => {
        const got = await threadsOf(page);
        assert.strictEqual(got.isolated, isolated, 'crossOriginIsolated');
        const expected = isolated ? Math.min(asked || got.most, got.most) : 1;
        assert.strictEqual(got.threads, expected, `${got.threads} threads (the line: ${got.line})`);
        assert.ok(got.line.startsWith(`Drawn on ${expected === 1 ? 'one thread' : `${expected} threads`}`), got.line);
        return got;
    };
    try {
        await check(`${how}: the page says how many threads draw`, async () => {
            const { page, problems } = await open(browser, `${server.url}index.html?tick=52000`);
            const got = await expectThreads(page);
            // A machine of one processor has nothing to share.
            if (isolated && got.most > 1) assert.ok(got.threads > 1, 'no threads where the browser allows them');
            await page.waitForFunction(() => /FPS=\d+ xcount=[1-9]/.test(document.title), { timeout: 20000 });
            assert.deepStrictEqual(problems, []);
            await page.close();
        });

        await check(`${how}: every fill kernel of the module draws random spans and runs of every length as the plain kernel does`, async () => {
            // In a module of its own: the check replaces the back buffer and the textures.
            const { page, problems } = await open(browser, `${server.url}index.html?tick=0&freeze`);
            await expectThreads(page);
            const result = await page.evaluate(async () => {
                const factory = self.crossOriginIsolated ? EngineThreadsModule : EngineModule;
                const module = await factory({ showFrame() {}, showCaption() {}, showError() {} });
                return module.ccall('WebCheckKernels', 'string', ['number'], [3000]);
            });
            console.log(`     ${result}`);
            assert.ok(/^ok: .*simd128/.test(result), result);
            assert.deepStrictEqual(problems, []);
            await page.close();
        });

        for (const tick of options.ticks) {
            await check(`${how}: frozen at tick ${tick}, the canvas holds engine-render's pixels`, async () => {
                const { page, problems } = await open(browser, `${server.url}index.html?tick=${tick}&freeze`);
                await expectThreads(page);
                // A report means that at least four frames were drawn.
                await page.waitForFunction(() => /FPS=/.test(document.title), { timeout: 20000 });
                const wrong = await compareCanvas(page, path.join(options.reference, `tick-${tick}.png`), options.out, `${isolated ? 'threads' : 'one'}-${tick}`);
                assert.strictEqual(wrong, 0, `${wrong} pixels differ from engine-render's frame`);
                assert.deepStrictEqual(problems, []);
                await page.close();
            });
        }

        // The models, named in the URL: the small ones, and the large one on every thread the
        // page allows and (isolated) on 3 threads, which split the rows unevenly.
        const models = options.models ? [['surface.obj', ''], ['surface.glb', '']] : [];
        if (options.large) models.push(['large.glb', ''], ['large.glb', '3']);
        for (const [name, threads] of models) {
            await check(`${how}: ?scene=models/${name}${threads ? `&threads=${threads}` : ''}: engine-render's pixels`, async () => {
                const query = `scene=models/${name}&tick=${options.modelTick}&freeze${threads ? `&threads=${threads}` : ''}`;
                const { page, problems } = await open(browser, `${server.url}index.html?${query}`);
                await expectThreads(page, Number(threads));
                await page.waitForFunction(() => /polygons\. FPS=\d+ xcount=[1-9]/.test(document.title), { timeout: 60000 });
                const wrong = await compareCanvas(page, path.join(options.reference, `scene-${name}.png`), options.out,
                                                  `${isolated ? 'threads' : 'one'}-${threads || 'all'}-${name}`);
                assert.strictEqual(wrong, 0, `${wrong} pixels differ from engine-render's frame`);
                if (name === 'large.glb' && !threads) {
                    // The rate on the large model: the median of the captions' rates over 3 s.
                    const rates = [];
                    for (let i = 0; i < 30; ++i) {
                        await new Promise((resolve) => setTimeout(resolve, 100));
                        const m = /FPS=(\d+)/.exec(await page.title());
                        if (m) rates.push(Number(m[1]));
                    }
                    rates.sort((a, b) => a - b);
                    const count = await page.evaluate(() => document.body.dataset.threads);
                    console.log(`     large model: ${rates[rates.length >> 1]} frames/s on ${count} threads`);
                }
                assert.deepStrictEqual(problems, []);
                await page.close();
            });
        }

        await check(`${how}: a bad threads= is refused with the program's message`, async () => {
            const { page, problems } = await open(browser, `${server.url}index.html?threads=0`);
            const state = await failedState(page);
            assert.strictEqual(state.error, "threads takes a whole number from 1 to 1024, not '0'");
            assert.ok(state.white, 'the canvas is not white');
            assert.deepStrictEqual(problems, []);
            await page.close();
        });
    } finally {
        server.stop();
    }
}

// The models: named in the URL and opened from disk (item 6 above).
async function modelChecks(browser, options, work) {
    const folder = path.join(work, 'with-models');
    fs.cpSync(options.page, folder, { recursive: true });
    fs.cpSync(options.models, path.join(folder, 'models'), { recursive: true });
    fs.writeFileSync(path.join(folder, 'models', 'broken.glb'), 'glTF but not really\n');
    const server = await serve(folder);
    const models = [{ name: 'surface.obj', triangles: 800, files: ['surface.obj', 'surface.mtl', 'wall.jpg'] },
                    { name: 'surface.glb', triangles: 1200, files: ['surface.glb'] }];
    const tick = options.modelTick;
    const running = (triangles) => new RegExp(`^Engine v0\\.1 Software rendering ${triangles} polygons\\. FPS=\\d+ xcount=[1-9]`);
    try {
        for (const m of models) {
            await check(`?scene=models/${m.name}: the canvas holds engine-render's pixels of the model`, async () => {
                const { page, problems } = await open(browser, `${server.url}index.html?scene=models/${m.name}&tick=${tick}&freeze`);
                await page.waitForFunction((re) => new RegExp(re).test(document.title), { timeout: 20000 },
                                           running(m.triangles).source);
                const wrong = await compareCanvas(page, path.join(options.reference, `scene-${m.name}.png`), options.out, `url-${m.name}`);
                assert.strictEqual(wrong, 0, `${wrong} pixels differ from engine-render's frame`);
                assert.deepStrictEqual(problems, []);
                await page.close();
            });
        }
        await check("models opened from disk replace the scene, each with engine-render's pixels", async () => {
            const { page, problems } = await open(browser, `${server.url}index.html?tick=${tick}&freeze`);
            await page.waitForFunction(() => /100 polygons\. FPS=/.test(document.title), { timeout: 20000 });
            const input = await page.$('#open');
            for (const m of models) {
                await input.uploadFile(...m.files.map((f) => path.join(options.models, f)));
                await page.waitForFunction((re) => new RegExp(re).test(document.title), { timeout: 20000 },
                                           running(m.triangles).source);
                const wrong = await compareCanvas(page, path.join(options.reference, `scene-${m.name}.png`), options.out, `opened-${m.name}`);
                assert.strictEqual(wrong, 0, `${m.name}: ${wrong} pixels differ from engine-render's frame`);
            }
            // A file that is no model: the loader's message, the frames stopped, the canvas white.
            const bad = path.join(work, 'bad.glb');
            fs.writeFileSync(bad, 'not a model at all');
            await input.uploadFile(bad);
            const state = await failedState(page);
            assert.ok(state.error && state.error.startsWith('bad.glb: '), `message "${state.error}"`);
            assert.strictEqual(state.title, 'Engine v0.1 Software rendering 0 polygons.');
            assert.ok(state.white, 'the canvas is not white');
            // Reading the canvas again and again is ours, not the page's.
            assert.deepStrictEqual(problems.filter((p) => !/willReadFrequently/.test(p)), []);
            await page.close();
        });
        const refusals = [
            { scene: '../index.html', why: 'a folder above the page' },
            { scene: '/etc/passwd', why: 'a path from the root' },
            { scene: 'http://example.com/model.glb', why: 'another site' },
            { scene: '//example.com/model.glb', why: 'another site without a scheme' },
            { scene: 'models/../../x.glb', why: 'a folder above the page by a detour' },
        ];
        for (const r of refusals) {
            await check(`?scene= naming ${r.why} is refused, nothing fetched`, async () => {
                const { page, problems, requests } = await open(browser, `${server.url}index.html?scene=${encodeURIComponent(r.scene)}`);
                const state = await failedState(page);
                assert.strictEqual(state.error, `The model "${r.scene}" is not a file beside the page: give a name such as model.glb or models/model.obj`);
                assert.strictEqual(state.title, 'Engine v0.1 Software rendering 0 polygons.');
                assert.ok(state.white, 'the canvas is not white');
                // The page and its own script and module only.
                const own = ['index.html', 'page.js', 'engine.js', 'engine.wasm', 'engine-threads.js', 'engine-threads.wasm',
                             'engine-threads.worker.js'].map((f) => server.url + f);
                assert.deepStrictEqual(requests.filter((u) => !own.some((o) => u.startsWith(o))), []);
                assert.deepStrictEqual(problems, []);
                await page.close();
            });
        }
        for (const c of [{ scene: 'models/missing.glb', what: 'missing' }, { scene: 'models/broken.glb', what: 'broken' }]) {
            await check(`a ${c.what} model named in the URL shows the loader's message`, async () => {
                const { page, problems } = await open(browser, `${server.url}index.html?scene=${c.scene}`);
                const state = await failedState(page);
                assert.ok(state.error && state.error.startsWith(`${c.scene}: `), `message "${state.error}"`);
                assert.strictEqual(state.title, 'Engine v0.1 Software rendering 0 polygons.');
                assert.ok(state.white, 'the canvas is not white');
                const others = problems.filter((p) => !/404/.test(p));
                assert.deepStrictEqual(others, []);
                await page.close();
            });
        }
    } finally {
        server.stop();
    }
}

// ---------------------------------------------------------------------------------------------
// The viewer: its parameters, controls and the user's hold on the orbit (item 7 above).

// Renders engine-render's frame with Args (after --size 616x540) into Folder; returns the file.
let renders = 0;
function render(options, folder, args) {
    const file = path.join(folder, `render-${++renders}.png`);
    const scene = args.includes('--scene');
    child.execFileSync(options.engineRender, ['--size', '616x540', ...(scene ? [] : ['--textures', options.page]), ...args, '--out', file],
                       { stdio: ['ignore', 'ignore', 'inherit'] });
    return file;
}

// Waits until the page has drawn Count more frames and the view button shows the last of them.
async function moreFrames(page, count = 8) {
    const now = await page.evaluate(() => Number(document.body.dataset.frames || 0));
    await page.waitForFunction((n) => Number(document.body.dataset.frames || 0) >= n, { timeout: 20000 }, now + count);
}

// The view button's --view text, and its three numbers.
async function viewOf(page) {
    const text = await page.$eval('#view', (b) => b.textContent);
    const match = /^--view (\S+),(\S+),(\S+)$/.exec(text);
    assert.ok(match, `the view button shows "${text}"`);
    return { text: `${match[1]},${match[2]},${match[3]}`, azimuth: Number(match[1]), elevation: Number(match[2]), distance: Number(match[3]) };
}

async function samePixels(page, expectedFile, out, name) {
    const wrong = await compareCanvas(page, expectedFile, out, name);
    assert.strictEqual(wrong, 0, `${name}: ${wrong} pixels differ from engine-render's frame`);
}

const differing = (a, b) => {
    let n = 0;
    for (let i = 0; i < a.rgba.length; i += 4) if (a.rgba[i] !== b.rgba[i] || a.rgba[i + 1] !== b.rgba[i + 1] || a.rgba[i + 2] !== b.rgba[i + 2]) ++n;
    return n;
};

// The problems the page reported, but for the browser's advice on reading the canvas again and
// again, which is the test's doing.
const pageProblems = (problems) => problems.filter((p) => !/willReadFrequently/.test(p));

async function viewerChecks(browser, options, work) {
    const folder = path.join(work, 'viewer');
    fs.cpSync(options.page, folder, { recursive: true });
    fs.cpSync(options.models, path.join(folder, 'models'), { recursive: true });
    const renders = path.join(work, 'renders');
    fs.mkdirSync(renders, { recursive: true });
    const server = await serve(folder);
    const model = (name) => ['--scene', path.join(options.models, name)];
    const started = async (query) => {
        const opened = await open(browser, `${server.url}index.html?${query}`);
        await opened.page.waitForFunction(() => /FPS=/.test(document.title), { timeout: 20000 });
        await moreFrames(opened.page, 4);
        return opened;
    };
    try {
        // The parameters as engine-render's options; the controls then show the look.
        const looks = [
            { query: 'shading=flat&background=grey&tick=20000&freeze', args: ['--shading', 'flat', '--background', 'grey', '--tick', '20000'],
              controls: ['flat', '#808080'] },
            { query: 'view=-60,35,20&tick=7000&freeze', args: ['--view', '-60,35,20', '--tick', '7000'], controls: ['none', '#ffffff'] },
            { query: 'scene=models/surface.glb&tick=20000&freeze', args: [...model('surface.glb'), '--tick', '20000'],
              controls: ['smooth', '#384050'] },
            { query: 'scene=models/surface.glb&shading=none&background=102030&tick=20000&freeze',
              args: [...model('surface.glb'), '--shading', 'none', '--background', '102030', '--tick', '20000'], controls: ['none', '#102030'] },
            { query: 'scene=models/surface.obj&shading=flat&background=%23FFfff0&view=30,-15,12.5&tick=0&freeze',
              args: [...model('surface.obj'), '--shading', 'flat', '--background', '#FFfff0', '--view', '30,-15,12.5', '--tick', '0'],
              controls: ['flat', '#fffff0'] },
        ];
        for (const c of looks) {
            await check(`?${c.query}: engine-render's pixels with ${c.args.filter((a) => a.startsWith('--') && a !== '--scene').join(' ')}`, async () => {
                const { page, problems } = await started(c.query);
                await samePixels(page, render(options, renders, c.args), options.out, c.query.replace(/\W+/g, '-'));
                const controls = await page.evaluate(() => [document.getElementById('shading').value, document.getElementById('background').value]);
                assert.deepStrictEqual(controls, c.controls);
                assert.deepStrictEqual(pageProblems(problems), []);
                await page.close();
            });
        }

        // Bad values: the program's message, named as the parameter; nothing drawn.
        const bad = [
            { query: 'shading=glossy', message: "shading takes none, flat or smooth, not 'glossy'" },
            { query: 'scene=models/surface.glb&background=12345',
              message: "background takes #RRGGBB (hexadecimal) or white, black, grey or slate, not '12345'" },
            { query: 'view=0,95,10', message: "view takes AZIMUTH,ELEVATION,DISTANCE: degrees, degrees from -89 to 89, units from 8.5 to 40; not '0,95,10'" },
            { query: 'scene=models/surface.glb&view=10,20', message: "view takes AZIMUTH,ELEVATION,DISTANCE: degrees, degrees from -89 to 89, units from 8.5 to 40; not '10,20'" },
            { query: 'view=0,0,5', message: "view takes AZIMUTH,ELEVATION,DISTANCE: degrees, degrees from -89 to 89, units from 8.5 to 40; not '0,0,5'" },
        ];
        for (const c of bad) {
            await check(`?${c.query} is refused with the program's message`, async () => {
                const { page, problems } = await open(browser, `${server.url}index.html?${c.query}`);
                const state = await failedState(page);
                assert.strictEqual(state.error, c.message);
                assert.ok(state.white, 'the canvas is not white');
                assert.deepStrictEqual(pageProblems(problems), []);
                await page.close();
            });
        }

        await check("a drag turns the model; its --view gives engine-render's pixels, as does the page started with it", async () => {
            const { page, problems } = await started('scene=models/surface.glb&tick=20000&freeze');
            const before = await canvasPixels(page);
            const box = await (await page.$('#screen')).boundingBox();
            // 50 pixels right and 30 down, in uneven steps.
            await page.mouse.move(box.x + 300, box.y + 250);
            await page.mouse.down();
            await page.mouse.move(box.x + 313, box.y + 261, { steps: 3 });
            await page.mouse.move(box.x + 350, box.y + 280, { steps: 7 });
            await page.mouse.up();
            await moreFrames(page);
            const after = await canvasPixels(page);
            const moved = differing(before, after);
            assert.ok(moved > 10000, `only ${moved} pixels changed`);
            const view = await viewOf(page);
            // From the front, 20 degrees above: the eye 20 degrees to the left (then turned by the
            // orbit's 20000 ticks, 2 radians) and 12 degrees higher.
            const orbit = -2 * 180 / Math.PI;
            assert.ok(Math.abs(view.azimuth - (-20 + orbit)) < 1e-3, `azimuth ${view.azimuth}`);
            // (each step of the drag adds its own rounding)
            assert.ok(Math.abs(view.elevation - 32) < 1e-4, `elevation ${view.elevation}`);
            assert.strictEqual(view.distance, 10);
            const expected = render(options, renders, [...model('surface.glb'), '--view', view.text, '--tick', '0']);
            await samePixels(page, expected, options.out, 'dragged');
            assert.deepStrictEqual(pageProblems(problems), []);
            await page.close();
            const again = await started(`scene=models/surface.glb&view=${view.text}&tick=0&freeze`);
            await samePixels(again.page, expected, options.out, 'dragged-view');
            assert.strictEqual((await viewOf(again.page)).text, view.text);
            assert.deepStrictEqual(pageProblems(again.problems), []);
            await again.page.close();
        });

        await check('R goes back to the start, the wheel and a pinch move nearer and farther, space pauses', async () => {
            const { page, problems } = await started('scene=models/surface.obj&view=10,20,10&tick=20000&freeze');
            const box = await (await page.$('#screen')).boundingBox();
            await page.mouse.move(box.x + 300, box.y + 250);
            await page.mouse.down();
            await page.mouse.move(box.x + 200, box.y + 200, { steps: 4 });
            await page.mouse.up();
            await page.keyboard.press('KeyR');
            await moreFrames(page);
            // Back to the page's view, at the orbit's start.
            assert.strictEqual((await viewOf(page)).text, '10,20,10');
            await samePixels(page, render(options, renders, [...model('surface.obj'), '--view', '10,20,10', '--tick', '0']), options.out, 'reset');
            // One notch nearer: the distance times 0.9; two back: divided by 0.9 twice.
            await page.mouse.move(box.x + 300, box.y + 250);
            await page.mouse.wheel({ deltaY: -100 });
            await moreFrames(page);
            assert.strictEqual((await viewOf(page)).distance, Math.fround(10 * Math.fround(0.9)));
            await page.mouse.wheel({ deltaY: 200 });
            await moreFrames(page);
            const wheeled = (await viewOf(page)).distance;
            assert.ok(Math.abs(wheeled - 10 / 0.9) < 1e-4, `distance ${wheeled} after the wheel`);
            // Two fingers from 200 pixels apart to 100: twice as far.
            const client = await page.target().createCDPSession();
            const touch = (type, spread) => client.send('Input.dispatchTouchEvent', {
                type, touchPoints: spread === null ? [] : [{ x: box.x + 300 - spread / 2, y: box.y + 250, id: 1 },
                                                           { x: box.x + 300 + spread / 2, y: box.y + 250, id: 2 }] });
            await touch('touchStart', 200);
            for (let spread = 180; spread >= 100; spread -= 20) await touch('touchMove', spread);
            await touch('touchEnd', null);
            await moreFrames(page);
            const pinched = await viewOf(page);
            assert.ok(Math.abs(pinched.distance - 2 * wheeled) < 0.01, `distance ${pinched.distance} after the pinch from ${wheeled}`);
            assert.strictEqual(pinched.elevation, 20, 'the pinch turned the orbit');
            // Space pauses and the button says so; the button resumes.
            assert.strictEqual(await page.$eval('#pause', (b) => b.textContent), 'Pause');
            await page.keyboard.press('Space');
            assert.strictEqual(await page.$eval('#pause', (b) => b.textContent), 'Resume');
            await page.click('#pause');
            assert.strictEqual(await page.$eval('#pause', (b) => b.textContent), 'Pause');
            // Clicked, the button leaves the keys to the canvas: space pauses once, not twice.
            await page.keyboard.press('Space');
            assert.strictEqual(await page.$eval('#pause', (b) => b.textContent), 'Resume');
            // A press on the canvas takes the keys back from a control that had them.
            await page.focus('#shading');
            await page.mouse.click(box.x + 300, box.y + 250);
            await page.keyboard.press('Space');
            assert.strictEqual(await page.$eval('#pause', (b) => b.textContent), 'Pause');
            assert.strictEqual(await page.$eval('#shading', (s) => s.value), 'smooth', 'space went to the selector');
            assert.deepStrictEqual(pageProblems(problems), []);
            await page.close();
        });

        await check("paused, the running demo stands still on a view engine-render draws alike; resumed, it turns", async () => {
            const { page, problems } = await started('tick=30000');
            await page.keyboard.press('Space');
            await moreFrames(page);
            const view = await viewOf(page);
            const still = await canvasPixels(page);
            await new Promise((resolve) => setTimeout(resolve, 300));
            await moreFrames(page);
            assert.strictEqual(differing(still, await canvasPixels(page)), 0, 'the paused frames changed');
            assert.strictEqual((await viewOf(page)).text, view.text);
            assert.strictEqual(view.elevation, 0);
            await samePixels(page, render(options, renders, ['--view', view.text, '--tick', '0']), options.out, 'paused');
            await page.keyboard.press('Space');
            await new Promise((resolve) => setTimeout(resolve, 300));
            await moreFrames(page);
            assert.ok(differing(still, await canvasPixels(page)) > 0, 'the resumed frames stand still');
            assert.deepStrictEqual(pageProblems(problems), []);
            await page.close();
        });

        // The controls: the demo takes the look at once, a model starts again with it; the tick
        // and the view go on.
        const controls = [
            { query: 'tick=20000&freeze', shading: 'flat', background: '#000000',
              args: ['--tick', '20000', '--shading', 'flat', '--background', 'black'] },
            { query: 'scene=models/surface.glb&view=45,10,15&tick=20000&freeze', shading: 'flat', background: '#102030',
              args: [...model('surface.glb'), '--view', '45,10,15', '--tick', '20000', '--shading', 'flat', '--background', '102030'] },
        ];
        for (const c of controls) {
            await check(`?${c.query}: the controls set to ${c.shading} on ${c.background} give engine-render's pixels`, async () => {
                const { page, problems } = await started(c.query);
                await page.select('#shading', c.shading);
                await page.$eval('#background', (input, value) => {
                    input.value = value;
                    input.dispatchEvent(new Event('change'));
                }, c.background);
                await moreFrames(page);
                await samePixels(page, render(options, renders, c.args), options.out, `controls-${c.query.replace(/\W+/g, '-')}`);
                assert.deepStrictEqual(pageProblems(problems), []);
                await page.close();
            });
        }
    } finally {
        server.stop();
    }
}

main().catch((error) => {
    console.error(`page_test.js: ${error.stack || error}`);
    process.exit(1);
});
