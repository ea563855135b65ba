// The page's side of the demo: fetches the two textures from beside the page into the
// engine's file system, starts the engine and then runs one group of four frames per turn of
// the event loop, as fast as the page allows. Each frame's pixels go into the canvas with
// putImageData; the engine's caption becomes the page title and the line under the canvas.
//
// URL parameters: tick=MS makes the tick counter read MS at start-up (the camera angle),
// freeze (or freeze=1) draws every frame for that one reading.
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

    // A texture that cannot be fetched is left out, and the loader reports the missing file.
    for (const name of ['wall.jpg', 'height.jpg']) {
        try {
            const response = await fetch(name, { cache: 'no-store' });
            if (response.ok) engine.FS.writeFile(name, new Uint8Array(await response.arrayBuffer()));
        } catch (e) {
            // no file: the loader's message follows
        }
    }
    const started = engine.ccall('WebStartUp', 'number', ['number', 'number', 'string', 'number'],
                                 [canvas.width, canvas.height, params.get('tick') || '', freeze ? 1 : 0]);
    if (!started) {
        context.fillStyle = '#fff';
        context.fillRect(0, 0, canvas.width, canvas.height);
        return;
    }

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
    document.body.dataset.state = 'running';
})().catch((error) => showError(`The engine could not be started: ${error.message || error}`));
