#!/usr/bin/env node
// Tests scripts/web-server.js on a folder of its own: files and their types are served, a
// folder's address serves its index.html, and nothing outside the folder can be reached
// (dot segments plain or encoded, links leading out, NUL bytes, malformed escapes); only GET
// and HEAD are answered; every answer carries the two cross-origin isolation headers, and none
// does with --no-isolation; --help and --version answer; a wrong command line ends with status 2.
//
//   server_test.js
'use strict';

const assert = require('assert');
const child = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const server = path.join(__dirname, '../../scripts/web-server.js');

// Starts the server on Root with Args; resolves to { proc, port }.
function start(root, args = []) {
    const proc = child.spawn(process.execPath, [server, '--root', root, '--port', '0', '--quiet', ...args],
                             { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolve, reject) => {
        let text = '';
        proc.stdout.on('data', (chunk) => {
            text += chunk;
            const match = /^Serving (.*) at http:\/\/127\.0\.0\.1:(\d+)\/\n/.exec(text);
            if (match) resolve({ proc, port: Number(match[2]) });
        });
        proc.on('exit', (code) => reject(new Error(`the server ended with status ${code}`)));
    });
}

// The isolation headers of an answer, as [opener policy, embedder policy].
const isolationOf = (got) => [got.headers['cross-origin-opener-policy'], got.headers['cross-origin-embedder-policy']];

// A raw request, the path sent exactly as written; resolves to { status, type, body }.
function request(port, method, rawPath) {
    return new Promise((resolve, reject) => {
        const req = http.request({ host: '127.0.0.1', port, method, path: rawPath }, (res) => {
            let body = '';
            res.on('data', (chunk) => { body += chunk; });
            res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body, headers: res.headers }));
        });
        req.on('error', reject);
        req.end();
    });
}

async function main() {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'engine-server-test-'));
    const root = path.join(work, 'root');
    fs.mkdirSync(path.join(root, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(root, 'index.html'), '<p>index</p>');
    fs.writeFileSync(path.join(root, 'sub', 'index.html'), '<p>sub</p>');
    fs.writeFileSync(path.join(root, 'engine.wasm'), 'wasm');
    fs.writeFileSync(path.join(root, 'a b.js'), 'js');
    fs.writeFileSync(path.join(work, 'secret.txt'), 'secret');
    fs.mkdirSync(path.join(work, 'outside'));
    fs.writeFileSync(path.join(work, 'outside', 'index.html'), 'secret');
    fs.symlinkSync(path.join(work, 'secret.txt'), path.join(root, 'link.txt'));
    fs.symlinkSync(path.join(work, 'outside'), path.join(root, 'linkdir'));
    fs.symlinkSync(path.join(root, 'index.html'), path.join(root, 'inside.html'));

    let failures = 0;
    let proc = null, plain = null;
    try {
        let port;
        ({ proc, port } = await start(root));
        // method | path as sent | status | content type (start) | body
        const cases = [
            ['GET', '/', 200, 'text/html', '<p>index</p>'],
            ['GET', '/index.html?x=1#y', 200, 'text/html', '<p>index</p>'],
            ['GET', '/sub/', 200, 'text/html', '<p>sub</p>'],
            ['GET', '/sub', 200, 'text/html', '<p>sub</p>'],
            ['GET', '/engine.wasm', 200, 'application/wasm', 'wasm'],
            ['GET', '/a%20b.js', 200, 'text/javascript', 'js'],
            ['GET', '/inside.html', 200, 'text/html', '<p>index</p>'],
            ['HEAD', '/index.html', 200, 'text/html', ''],
            ['GET', '/missing.jpg', 404, 'text/plain', 'Not found\n'],
            ['GET', '/../secret.txt', 404, 'text/plain', 'Not found\n'],
            ['GET', '/sub/../../secret.txt', 404, 'text/plain', 'Not found\n'],
            ['GET', '/%2e%2e/secret.txt', 404, 'text/plain', 'Not found\n'],
            ['GET', '/..%2fsecret.txt', 404, 'text/plain', 'Not found\n'],
            ['GET', '/link.txt', 404, 'text/plain', 'Not found\n'],
            ['GET', '/linkdir/', 404, 'text/plain', 'Not found\n'],
            ['GET', '/index.html%00.txt', 404, 'text/plain', 'Not found\n'],
            ['GET', '/%zz', 404, 'text/plain', 'Not found\n'],
            ['POST', '/index.html', 405, 'text/plain', 'Method not allowed\n'],
            ['PUT', '/new.txt', 405, 'text/plain', 'Method not allowed\n'],
        ];
        for (const [method, rawPath, status, type, body] of cases) {
            const got = await request(port, method, rawPath);
            try {
                assert.strictEqual(got.status, status);
                assert.ok((got.type || '').startsWith(type), `content type ${got.type}`);
                assert.strictEqual(got.body, body);
                assert.deepStrictEqual(isolationOf(got), ['same-origin', 'require-corp']);
            } catch (error) {
                ++failures;
                console.log(`FAIL ${method} ${rawPath}: ${error.message}`);
            }
        }
        assert.ok(!fs.existsSync(path.join(root, 'new.txt')), 'PUT wrote a file');

        // As a plain file server: the same files, without the isolation headers.
        let plainPort;
        ({ proc: plain, port: plainPort } = await start(root, ['--no-isolation']));
        for (const rawPath of ['/', '/engine.wasm', '/missing.jpg']) {
            const got = await request(plainPort, 'GET', rawPath);
            const wrong = rawPath === '/missing.jpg' ? got.status !== 404 : got.status !== 200;
            if (wrong || isolationOf(got).some((h) => h !== undefined)) {
                ++failures;
                console.log(`FAIL --no-isolation GET ${rawPath}: status ${got.status}, headers ${isolationOf(got)}`);
            }
        }

        // --help and --version, as every program answers them: the version is the project's.
        const cmake = fs.readFileSync(path.join(__dirname, '../../CMakeLists.txt'), 'utf8');
        const version = (cmake.match(/^project\(engine VERSION ([0-9.]+)/m) || [])[1];
        const help = child.spawnSync(process.execPath, [server, '--help'], { encoding: 'utf8' });
        if (help.status !== 0 || !help.stdout.startsWith('Usage: web-server.js') || !/--version/.test(help.stdout)) {
            ++failures;
            console.log(`FAIL web-server.js --help: status ${help.status}, stdout ${help.stdout}`);
        }
        const named = child.spawnSync(process.execPath, [server, '--version'], { encoding: 'utf8' });
        if (named.status !== 0 || named.stdout !== `web-server.js ${version}\n`) {
            ++failures;
            console.log(`FAIL web-server.js --version: status ${named.status}, stdout ${named.stdout}, not web-server.js ${version}`);
        }

        // A wrong command line: status 2, the reason and the --help hint.
        for (const args of [['--port', '65536'], ['--port'], ['--bogus'], ['stray'], ['--no-isolation=1'], ['--quiet=yes']]) {
            const run = child.spawnSync(process.execPath, [server, ...args], { encoding: 'utf8' });
            if (run.status !== 2 || !/--help/.test(run.stderr)) {
                ++failures;
                console.log(`FAIL web-server.js ${args.join(' ')}: status ${run.status}, stderr ${run.stderr}`);
            }
        }
        const missing = child.spawnSync(process.execPath, [server, '--root', path.join(work, 'none')], { encoding: 'utf8' });
        if (missing.status !== 1 || !/cannot serve/.test(missing.stderr)) {
            ++failures;
            console.log(`FAIL web-server.js --root of a missing folder: status ${missing.status}`);
        }
    } finally {
        if (proc) proc.kill('SIGTERM');
        if (plain) plain.kill('SIGTERM');
        fs.rmSync(work, { recursive: true, force: true });
    }
    console.log(failures ? `${failures} server checks failed` : 'ok   the server serves the folder and nothing outside it');
    process.exit(failures ? 1 : 0);
}

main().catch((error) => {
    console.error(`server_test.js: ${error.stack || error}`);
    process.exit(1);
});
