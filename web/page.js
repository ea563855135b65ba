// The page's side of the demo: fetches the two textures from beside the page into the
// engine's file system, starts the engine and then runs one group of four frames per turn of
// the event loop, as fast as the page allows. Each frame's pixels go into the canvas with
// putImageData; the engine's caption becomes the page title and the line under the canvas.
//
// URL parameters: tick=MS makes the tick counter read MS at start-up (the camera angle),
// freeze (or freeze=1) draws every frame for that one reading, scene=FILE shows the model in
// FILE beside the page (with the files it names) in place of the demo scene. The "Open a
// model" button shows a model from the user's own disk: the model and the files it names,
// picked together.
'use strict';

// A message in place of the desktop's error box.
function showError(text) {
    const errorLine = document.getElementById('error');
    errorLine.textContent = text;
    errorLine.hidden = false;
    document.body.dataset.state = 'failed';
}

(async function () {
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const captionLine = document.getElementById('caption');
    const shownLine = document.getElementById('shown');
    const params = new URLSearchParams(location.search);
    const freeze = params.has('freeze') && params.get('freeze') !== '0';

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

    // Fetches Name (relative to the page) into the file system at Path; false when it cannot.
    async function fetchInto(name, path) {
        try {
            const response = await fetch(name, { cache: 'no-store' });
            if (!response.ok) return false;
            engine.FS.mkdirTree(path.substring(0, path.lastIndexOf('/')) || '/');
            engine.FS.writeFile(path, new Uint8Array(await response.arrayBuffer()));
            return true;
        } catch (e) {
            return false;
        }
    }

    // The names of the files a model names (MTL files and their pictures, glTF buffers and
    // images), relative to the model; the model loader itself reads them all.
    function namedFiles(name, bytes) {
        const text = () => new TextDecoder().decode(bytes);
        const lower = name.toLowerCase();
        if (lower.endsWith('.obj') || lower.endsWith('.mtl')) {
            const key = lower.endsWith('.obj') ? /^\s*mtllib\s+(.+?)\s*$/ : /^\s*map_Kd\s+(?:.*\s)?(\S+)\s*$/;
            return text().split('\n').map((line) => key.exec(line)).filter(Boolean)
                .map((match) => match[1].replace(/\\/g, '/'));
        }
        if (lower.endsWith('.gltf')) {
            try {
                const json = JSON.parse(text());
                return [...(json.buffers || []), ...(json.images || [])]
                    .map((item) => item.uri).filter((uri) => uri && !uri.startsWith('data:'));
            } catch (e) {
                return [];   // the loader says what is wrong with it
            }
        }
        return [];
    }

    // Fetches a model beside the page and what it names into /scene/; returns its path there.
    async function fetchScene(name) {
        const queue = [name], done = new Set();
        while (queue.length) {
            const file = queue.shift();
            if (done.has(file)) continue;
            done.add(file);
            const path = '/scene/' + file;
            if (!(await fetchInto(file, path))) continue;   // the loader names what is missing
            const folder = file.includes('/') ? file.substring(0, file.lastIndexOf('/') + 1) : '';
            for (const named of namedFiles(file, engine.FS.readFile(path))) queue.push(folder + named);
        }
        return '/scene/' + name;
    }

    function startUp(scene) {
        document.getElementById('error').hidden = true;
        const ok = engine.ccall('WebStartUp', 'number', ['number', 'number', 'string', 'number', 'string'],
                                [canvas.width, canvas.height, params.get('tick') || '', freeze ? 1 : 0, scene]);
        if (!ok) {
            context.fillStyle = '#fff';
            context.fillRect(0, 0, canvas.width, canvas.height);
        }
        document.body.dataset.scene = scene;
        return ok;
    }

    // A model from the user's disk: every file picked goes into /open/ by its name.
    document.getElementById('open').addEventListener('change', async (event) => {
        const files = [...event.target.files];
        const model = files.find((f) => /\.(obj|gltf|glb)$/i.test(f.name));
        if (!model) {
            showError('Pick a model (.obj, .gltf or .glb) together with the files it names.');
            return;
        }
        try { engine.FS.mkdirTree('/open'); } catch (e) { /* there already */ }
        for (const name of engine.FS.readdir('/open')) if (name !== '.' && name !== '..') engine.FS.unlink('/open/' + name);
        for (const f of files) engine.FS.writeFile('/open/' + f.name, new Uint8Array(await f.arrayBuffer()));
        if (startUp('/open/' + model.name)) document.body.dataset.state = 'running';
    });

    // A texture that cannot be fetched is left out, and the loader reports the missing file.
    const sceneName = params.get('scene');
    let scene = '';
    if (sceneName) {
        scene = await fetchScene(sceneName);
    } else {
        for (const name of ['wall.jpg', 'height.jpg']) await fetchInto(name, '/' + name);
    }
    // Without a start-up the frames do nothing until a model is opened.
    const started = startUp(scene);

    // The frames: a message to ourselves after each group yields to the browser without the
    // delay that timers add.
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
    if (started) document.body.dataset.state = 'running';
})().catch((error) => showError(`The engine could not be started: ${error.message || error}`));
