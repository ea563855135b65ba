#!/usr/bin/env node
// A small static file server for the web page: serves one folder on 127.0.0.1 and prints its
// address. Only GET and HEAD; nothing outside the folder is served (no "..", no link leading
// out of it); a folder's address serves its index.html. Every answer carries the two headers
// that make the page cross-origin isolated, which a browser asks before it lets the page share
// memory with workers (WebAssembly threads); --no-isolation leaves them out.
//
//   web-server.js [--root DIR] [--port N] [--quiet] [--no-isolation] [--help] [--version]
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const name = 'web-server.js';
const version = '0.1.0';
const usage = `Usage: ${name} [--root DIR] [--port N] [--quiet] [--no-isolation]

Serves the files of DIR (default: the current folder) at http://127.0.0.1:N/ and prints
"Serving DIR at http://127.0.0.1:N/" once it listens. N is 8000 unless given; 0 picks a free
port. Each request is logged on standard error unless --quiet. Every answer carries
Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp, which
let the page draw with WebAssembly threads. Ends on SIGINT or SIGTERM.

  --root DIR       folder to serve
  --port N         port, 0 to 65535
  --quiet          no request log
  --no-isolation   without those two headers, as a plain file server (the page then draws on
                   one thread)
  --help           this text
  --version        the program's name and version
`;

// The headers of cross-origin isolation: shared memory for the page's workers.
const isolation = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
};

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.json': 'application/json',
    '.wasm': 'application/wasm',
    '.jpg': 'image/jpeg',
    '.jpeg': 'image/jpeg',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
    '.txt': 'text/plain; charset=utf-8',
};

function fail(message) {
    process.stderr.write(`${name}: ${message}\nTry '${name} --help'.\n`);
    process.exit(2);
}

function parseArguments(args) {
    const options = { root: '.', port: 8000, quiet: false, isolation: true };
    for (let i = 0; i < args.length; ++i) {
        let arg = args[i], value = null;
        const eq = arg.indexOf('=');
        if (arg.startsWith('--') && eq > 0) {
            value = arg.slice(eq + 1);
            arg = arg.slice(0, eq);
        }
        const noValue = () => {
            if (value !== null) fail(`${arg} takes no value`);
        };
        const takeValue = () => {
            if (value !== null) return value;
            if (i + 1 >= args.length) fail(`${arg} needs a value`);
            return args[++i];
        };
        switch (arg) {
            case '--root': options.root = takeValue(); break;
            case '--port': {
                const text = takeValue();
                if (!/^[0-9]{1,5}$/.test(text) || Number(text) > 65535) fail('--port takes a whole number from 0 to 65535');
                options.port = Number(text);
                break;
            }
            case '--quiet': noValue(); options.quiet = true; break;
            case '--no-isolation': noValue(); options.isolation = false; break;
            case '-h': case '--help': process.stdout.write(usage); process.exit(0); break;
            case '--version': process.stdout.write(`${name} ${version}\n`); process.exit(0); break;
            default: fail(`unknown option '${args[i]}'`);
        }
    }
    return options;
}

// The file that the request's path names inside root, or null when it names nothing there.
function resolveFile(root, urlPath) {
    let decoded;
    try {
        decoded = decodeURIComponent(urlPath);
    } catch (e) {
        return null;
    }
    if (decoded.includes('\0') || !decoded.startsWith('/')) return null;
    const parts = decoded.split('/');
    if (parts.includes('..')) return null;
    let file = path.join(root, ...parts);
    let real;
    try {
        real = fs.realpathSync(file);
        if (fs.statSync(real).isDirectory()) real = fs.realpathSync(path.join(real, 'index.html'));
    } catch (e) {
        return null;
    }
    if (real !== root && !real.startsWith(root + path.sep)) return null;
    return fs.statSync(real).isFile() ? real : null;
}

function main() {
    const options = parseArguments(process.argv.slice(2));
    let root;
    try {
        root = fs.realpathSync(options.root);
        if (!fs.statSync(root).isDirectory()) throw new Error('not a folder');
    } catch (e) {
        process.stderr.write(`${name}: cannot serve '${options.root}': ${e.code === 'ENOENT' ? 'no such folder' : e.message}\n`);
        process.exit(1);
    }

    const server = http.createServer((request, response) => {
        const finish = (status, headers, body) => {
            response.writeHead(status, options.isolation ? { ...headers, ...isolation } : headers);
            response.end(request.method === 'HEAD' ? undefined : body);
            if (!options.quiet) process.stderr.write(`${request.method} ${request.url} ${status}\n`);
        };
        const plain = { 'Content-Type': 'text/plain; charset=utf-8' };
        if (request.method !== 'GET' && request.method !== 'HEAD') {
            finish(405, { ...plain, Allow: 'GET, HEAD' }, 'Method not allowed\n');
            return;
        }
        const urlPath = (request.url || '/').split(/[?#]/)[0];
        const file = resolveFile(root, urlPath);
        if (!file) {
            finish(404, plain, 'Not found\n');
            return;
        }
        fs.readFile(file, (error, data) => {
            if (error) {
                finish(404, plain, 'Not found\n');
                return;
            }
            finish(200, {
                'Content-Type': types[path.extname(file).toLowerCase()] || 'application/octet-stream',
                'Content-Length': data.length,
                'Cache-Control': 'no-cache',
            }, data);
        });
    });
    server.on('error', (error) => {
        process.stderr.write(`${name}: cannot listen on 127.0.0.1:${options.port}: ${error.message}\n`);
        process.exit(1);
    });
    server.listen(options.port, '127.0.0.1', () => {
        process.stdout.write(`Serving ${root} at http://127.0.0.1:${server.address().port}/\n`);
    });
    const stop = () => {
        server.close(() => process.exit(0));
        server.closeAllConnections();
    };
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
}

main();
