// The page's side of the demo: fetches the two textures (or a model and the files it names) from
// beside the page into the engine's file system, starts the engine and then runs one group of
// four frames per turn of the event loop, as fast as the page allows. Each frame's pixels go
// into the canvas with putImageData; the engine's caption becomes the page title and the line
// under the canvas. The module is the one with WebAssembly threads (engine-threads.js) where the
// browser allows them, that is when the page is cross-origin isolated (served with the headers
// Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp, as
// scripts/web-server.js sends them), the one-thread module (engine.js) otherwise; the frames are
// the same either way. The line under the caption and the body's data-threads say how many
// threads draw. A model the user opens from disk (the file input: a .glb or .gltf with its
// files, or an .obj with its .mtl and pictures, chosen together) replaces the scene.
//
// URL parameters: tick=MS makes the tick counter read MS at start-up (the camera angle),
// freeze (or freeze=1) draws every frame for that one reading, scene=NAME draws the model NAME
// from the page's own folder (a relative path of plain names: no "..", no other folder, no other
// site) in place of the demo scene; shading=none|flat|smooth, background=RRGGBB (or a colour's
// name) and view=A,E,D as engine-render's --shading, --background and --view take them;
// threads=N draws on N threads (as engine-render's --threads takes it, at most the processors
// the browser reports and 8, and 1 without threads; default: as engine-render at the canvas's
// size).
//
// The user turns the orbit: a drag on the canvas turns it, the wheel or a two-finger pinch
// moves nearer or farther, space (or the pause button) pauses, R goes back to the start. Until
// then the frames are the scene's own. The shading selector and the colour input change how
// the scene is shown; the view button shows the --view of the frame on the canvas and copies it.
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

// Adds the script Src to the page; resolves once it ran.
function loadScript(src) {
    return new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = src;
        script.onload = resolve;
        script.onerror = () => reject(new Error(`${src} could not be loaded`));
        document.head.appendChild(script);
    });
}

// The module's factory: with threads when the page may share memory with workers, else (or when
// the threads' module is not beside the page) the one-thread module.
async function engineFactory() {
    if (self.crossOriginIsolated) {
        try {
            await loadScript('engine-threads.js');
            return EngineThreadsModule;
        } catch (e) {
            // one thread then
        }
    }
    await loadScript('engine.js');
    return EngineModule;
}

(async function () {
    const factory = engineFactory();
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const captionLine = document.getElementById('caption');
    const shownLine = document.getElementById('shown');
    const opener = document.getElementById('open');
    const shadingSelect = document.getElementById('shading');
    const backgroundInput = document.getElementById('background');
    const viewButton = document.getElementById('view');
    const pauseButton = document.getElementById('pause');
    const params = new URLSearchParams(location.search);
    const freeze = params.has('freeze') && params.get('freeze') !== '0';
    const tick = params.get('tick') || '';
    const view = params.get('view') || '';
    // The look chosen in the URL or with the controls; '' is the scene's own default.
    const look = { shading: params.get('shading') || '', background: params.get('background') || '' };

    let frames = 0;   // frames handed to the canvas
    let copy = null;  // an image of our own for frames in shared memory, which ImageData refuses
    const engine = await (await factory)({
        showFrame(pixels, width, height) {
            let image;
            if (typeof SharedArrayBuffer !== 'undefined' && pixels.buffer instanceof SharedArrayBuffer) {
                if (!copy || copy.width !== width || copy.height !== height) copy = new ImageData(width, height);
                copy.data.set(pixels);
                image = copy;
            } else {
                image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), width, height);
            }
            context.putImageData(image, 0, 0);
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
    // Whether frames are being drawn: the controls act only then.
    let live = false;
    // The controls as the engine shows the scene.
    const showLook = () => {
        const [shading, background] = engine.ccall('WebLook', 'string', [], []).split(' ');
        shadingSelect.value = shading;
        backgroundInput.value = background;
    };
    const showPaused = () => {
        const paused = live && engine._WebPaused() !== 0;
        pauseButton.textContent = paused ? 'Resume' : 'Pause';
        pauseButton.setAttribute('aria-pressed', String(paused));
    };
    const showView = () => {
        if (live) viewButton.textContent = `--view ${engine.ccall('WebView', 'string', [], [])}`;
    };
    // Starts the engine with the demo scene or the model in the file Scene; false after the
    // engine or we showed why not, the canvas then white.
    const start = (scene) => {
        document.getElementById('error').hidden = true;
        const started = engine.ccall('WebStartUp', 'number',
                                     ['number', 'number', 'string', 'number', 'string', 'string', 'string', 'string'],
                                     [canvas.width, canvas.height, tick, freeze ? 1 : 0, scene, look.shading, look.background, view]);
        live = !!started;
        if (!started) white();
        else {
            showLook();
            run();
            document.body.dataset.state = 'running';
        }
        showPaused();
        return started;
    };
    // No scene: the frames stop, the canvas is white and Text says why.
    const fail = (text) => {
        engine._WebStop();
        live = false;
        white();
        showError(text);
        showPaused();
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

    // The look from the controls: the demo scene takes it at once, a model starts again with it.
    const changeLook = () => {
        if (!live) return;
        look.shading = shadingSelect.value;
        look.background = backgroundInput.value;
        if (!engine.ccall('WebSetLook', 'number', ['string', 'string'], [look.shading, look.background])) {
            live = false;
            white();
            showPaused();
        }
    };
    shadingSelect.addEventListener('change', changeLook);
    backgroundInput.addEventListener('change', changeLook);

    // The orbit. A button clicked with the pointer gives the focus back, so that the keys that
    // follow go to the canvas's controls rather than to the button.
    const togglePause = () => {
        if (!live) return;
        engine._WebTogglePause();
        showPaused();
    };
    const reset = () => {
        if (!live) return;
        engine._WebReset();
        showPaused();
    };
    pauseButton.addEventListener('click', (event) => {
        togglePause();
        if (event.detail) pauseButton.blur();
    });
    viewButton.addEventListener('click', async (event) => {
        if (event.detail) viewButton.blur();
        const text = viewButton.textContent;
        try {
            await navigator.clipboard.writeText(text);
        } catch (e) {
            // No clipboard for the page: the text is selected for the user to copy.
            getSelection().selectAllChildren(viewButton);
        }
    });
    document.addEventListener('keydown', (event) => {
        if (event.target.closest && event.target.closest('input, select, textarea, button')) return;
        if (event.ctrlKey || event.metaKey || event.altKey) return;
        if (event.key === ' ') togglePause();
        else if (event.key === 'r' || event.key === 'R') reset();
        else return;
        event.preventDefault();
    });

    // Pointers on the canvas: one drags the orbit by whole pixels (the positions rounded, so
    // that the steps add up to the whole way), two pinch it nearer or farther.
    const pointers = new Map();   // pointer id: { x, y } in canvas pixels, rounded
    const at = (event) => ({ x: Math.round(event.offsetX), y: Math.round(event.offsetY) });
    const spread = () => {
        const [a, b] = [...pointers.values()];
        const dx = a.x - b.x, dy = a.y - b.y;
        return Math.sqrt(dx * dx + dy * dy);
    };
    // The zoom steps that take the distance from D to D * Factor: whole steps of 0.9, then the
    // rest as TOrbitControl::Zoom reads a fraction of a step (1 - 0.1 * fraction).
    const stepsFor = (factor) => {
        let steps = 0;
        for (; factor <= 0.9 && steps < 100; ++steps) factor /= 0.9;
        for (; factor >= 1 / 0.9 && steps > -100; --steps) factor *= 0.9;
        return steps + Math.min(Math.max((1 - factor) / 0.1, -0.999), 0.999);
    };
    canvas.addEventListener('pointerdown', (event) => {
        if (!live || (event.pointerType === 'mouse' && event.button !== 0)) return;
        canvas.setPointerCapture(event.pointerId);
        pointers.set(event.pointerId, at(event));
        // The keys that follow are the canvas's, whichever control had the focus.
        event.preventDefault();
        if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
    });
    canvas.addEventListener('pointermove', (event) => {
        const last = pointers.get(event.pointerId);
        if (!last || !live) return;
        const now = at(event);
        if (pointers.size === 1) {
            if (now.x !== last.x || now.y !== last.y) engine._WebDrag(now.x - last.x, now.y - last.y);
        } else if (pointers.size === 2) {
            const before = spread();
            pointers.set(event.pointerId, now);
            const after = spread();
            if (before > 0 && after > 0 && after !== before) engine._WebZoom(stepsFor(before / after));
        }
        pointers.set(event.pointerId, now);
    });
    const release = (event) => pointers.delete(event.pointerId);
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    // The wheel: a step per notch (100 pixels, 3 lines or a page), fractions from touch pads.
    canvas.addEventListener('wheel', (event) => {
        if (!live) return;
        event.preventDefault();
        const notch = event.deltaMode === 1 ? 3 : event.deltaMode === 2 ? 1 : 100;
        if (event.deltaY) engine._WebZoom(-event.deltaY / notch);
    }, { passive: false });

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
        // counted over each second. The view button follows the frame shown, and the body's
        // data-frames counts the frames drawn up to it.
        let shown = 0, lastFrames = 0, since = performance.now();
        const count = (now) => {
            if (frames !== lastFrames) {
                ++shown;
                showView();
                document.body.dataset.frames = frames;
            }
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

    // The threads, once for every scene.
    const threads = engine.ccall('WebSetThreads', 'number', ['string', 'number', 'number'],
                                 [params.get('threads') || '', canvas.width, canvas.height]);
    if (!threads) {
        white();
        return;
    }
    document.body.dataset.threads = threads;
    document.getElementById('threads').textContent = self.crossOriginIsolated
        ? `Drawn on ${threads === 1 ? 'one thread' : `${threads} threads`} (WebAssembly threads: the page is cross-origin isolated).`
        : 'Drawn on one thread (WebAssembly threads need the page to be cross-origin isolated).';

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
