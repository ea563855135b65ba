// The page's side of the demo: fetches the two textures (or a model and the files it names) from
// beside the page into the engine's file system, starts the engine and then runs one group of
// four frames per turn of the event loop, as fast as the page allows. Each frame's pixels go
// into the canvas with putImageData; the engine's caption becomes the page title and the line
// under the canvas. A model the user opens from disk (the file input: a .glb or .gltf with its
// files, or an .obj with its .mtl and pictures, chosen together) replaces the scene.
//
// URL parameters: tick=MS makes the tick counter read MS at start-up (the camera angle),
// freeze (or freeze=1) draws every frame for that one reading, scene=NAME draws the model NAME
// from the page's own folder (a relative path of plain names: no "..", no other folder, no other
// site) in place of the demo scene.
'use strict';

// A message in place of the desktop's error box.
function showError(text) {
    const errorLine = document.getElementById('error');
    errorLine.textContent = text;
    errorLine.hidden = false;
    document.body.dataset.state = 'failed';
}

// Name as a file in the page's own folder or below it, or an Error saying why not. Only plain
// names separated by "/" are taken, so that no parameter reaches another folder or site.
function pageFile(name) {
    const part = /^[A-Za-z0-9_][A-Za-z0-9_.-]*$/;
    if (!name.split('/').every((p) => part.test(p)))
        return new Error(`The model "${name}" is not a file beside the page: give a name such as model.glb or models/model.obj`);
    const base = new URL('.', location.href);
    const url = new URL(name, base);
    if (url.origin !== base.origin || !url.pathname.startsWith(base.pathname))
        return new Error(`The model "${name}" is not a file beside the page`);
    return url;
}

// The other files a model names, as the file names its folder must hold: an OBJ's material
// files, a material file's pictures, a glTF file's buffers and images (data URIs need none).
function namedFiles(name, bytes) {
    const text = () => new TextDecoder().decode(bytes);
    const lower = name.toLowerCase();
    if (lower.endsWith('.obj'))
        return text().split(/\r?\n/).filter((l) => /^\s*mtllib\s/.test(l)).flatMap((l) => l.trim().split(/\s+/).slice(1));
    if (lower.endsWith('.mtl'))
        return text().split(/\r?\n/).map((l) => /^\s*(?:map_\w+|bump|disp|decal|norm)\s+(?:.*\s)?(\S+)\s*$/.exec(l))
            .filter(Boolean).map((m) => m[1]);
    if (lower.endsWith('.gltf')) {
        try {
            const json = JSON.parse(text());
            return [...(json.buffers || []), ...(json.images || [])].map((b) => b.uri)
                .filter((u) => typeof u === 'string' && !u.startsWith('data:')).map(decodeURIComponent);
        } catch (e) {
            return [];   // the loader says what is wrong with it
        }
    }
    return [];
}

// Fetches the model Name and every file it names, beside each other, into the engine's file
// system under the same names; a file that cannot be fetched is left out (the loader then names
// it). Returns the name to load.
async function fetchModel(engine, name) {
    const pending = [name], done = new Set();
    while (pending.length) {
        const file = pending.shift();
        if (done.has(file)) continue;
        done.add(file);
        const url = pageFile(file);
        if (url instanceof Error) {
            if (file === name) throw url;
            continue;   // a named file outside the folder: not fetched
        }
        let response;
        try {
            response = await fetch(url, { cache: 'no-store' });
        } catch (e) {
            continue;
        }
        if (!response.ok) continue;
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (file.includes('/')) engine.FS.mkdirTree(file.slice(0, file.lastIndexOf('/')));
        engine.FS.writeFile(file, bytes);
        const dir = file.includes('/') ? file.slice(0, file.lastIndexOf('/') + 1) : '';
        for (const other of namedFiles(file, bytes)) pending.push(dir + other.replace(/\\/g, '/').replace(/^\.\//, ''));
    }
    return name;
}

(async function () {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const captionLine = document.getElementById('caption');
    const shownLine = document.getElementById('shown');
    const opener = document.getElementById('open');
    const params = new URLSearchParams(location.search);
    const freeze = params.has('freeze') && params.get('freeze') !== '0';
    const tick = params.get('tick') || '';

    let frames = 0;   // frames handed to the canvas
    const engine = await EngineModule({
        showFrame(pixels, width, height) {
            const bytes = new Uint8ClampedArray(engine.HEAPU8.buffer, pixels, width * height * 4);
            context.putImageData(new ImageData(bytes, width, height), 0, 0);
            ++frames;
        },
        showCaption(text) {
            document.title = text;
            captionLine.textContent = text;
        },
        showError,
    });

    const white = () => {
        context.fillStyle = '#fff';
        context.fillRect(0, 0, canvas.width, canvas.height);
    };
    // Starts the engine with the demo scene or the model in the file Scene; false after the
    // engine or we showed why not, the canvas then white.
    const start = (scene) => {
        document.getElementById('error').hidden = true;
        const started = engine.ccall('WebStartUp', 'number', ['number', 'number', 'string', 'number', 'string'],
                                     [canvas.width, canvas.height, tick, freeze ? 1 : 0, scene]);
        if (!started) white();
        else {
            run();
            document.body.dataset.state = 'running';
        }
        return started;
    };
    // No scene: the frames stop, the canvas is white and Text says why.
    const fail = (text) => {
        engine._WebStop();
        white();
        showError(text);
    };

    // A model from the user's disk: every file chosen goes into a folder of its own, which
    // becomes the current one, and the one model file among them is loaded.
    let opened = 0;
    opener.addEventListener('change', async () => {
        const files = Array.from(opener.files);
        opener.value = '';
        const models = files.filter((f) => /\.(glb|gltf|obj)$/i.test(f.name));
        document.body.dataset.state = 'loading';
        if (models.length !== 1) {
            fail(models.length ? `Choose one model at a time, not ${models.map((f) => f.name).join(', ')}`
                               : 'None of the files chosen is a model (.glb, .gltf or .obj)');
            return;
        }
        const folder = `/opened-${++opened}`;
        engine.FS.mkdir(folder);
        for (const f of files) engine.FS.writeFile(`${folder}/${f.name}`, new Uint8Array(await f.arrayBuffer()));
        engine.FS.chdir(folder);
        start(models[0].name);
    });

    // The frames, from the first scene that starts: a message to ourselves after each group
    // yields to the browser without the delay that timers add.
    let running = false;
    function run() {
        if (running) return;
        running = true;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            engine._WebRunGroup();
            channel.port2.postMessage(null);
        };
        channel.port2.postMessage(null);

        // How many of them the browser shows: animation frames that found a new frame drawn,
        // counted over each second.
        let shown = 0, lastFrames = 0, since = performance.now();
        const count = (now) => {
            if (frames !== lastFrames) ++shown;
            lastFrames = frames;
            if (now - since >= 1000) {
                const rate = Math.round(shown * 1000 / (now - since));
                shownLine.textContent = 'The browser shows ' + rate + ' frames per second.';
                document.body.dataset.shown = rate;
                shown = 0;
                since = now;
            }
            requestAnimationFrame(count);
        };
        requestAnimationFrame(count);
    }

    const scene = params.get('scene');
    if (scene !== null) {
        let file;
        try {
            file = await fetchModel(engine, scene);
        } catch (error) {
            fail(error.message);
        }
        if (file) start(file);
    } else {
        // A texture that cannot be fetched is left out, and the loader reports the missing file.
        for (const name of ['wall.jpg', 'height.jpg']) {
            try {
                const response = await fetch(name, { cache: 'no-store' });
                if (response.ok) engine.FS.writeFile(name, new Uint8Array(await response.arrayBuffer()));
            } catch (e) {
                // no file: the loader's message follows
            }
        }
        start('');
    }
})().catch((error) => showError(`The engine could not be started: ${error.message || error}`));
