// The page around the program: the start button (browsers start sound only
// after a click), the sound worklet, the program's thread (a worker that runs
// the program and talks with the sound worklet directly), the drawing of its
// frames, the canvas's size, fullscreen, the end of the run; and, with ?test
// in the address, the entry points of the browser tests (window.qvxTestApi).
'use strict';

(function () {
    const canvas = document.getElementById('canvas');
    const startScreen = document.getElementById('start-screen');
    const startButton = document.getElementById('start');
    const fullscreenButton = document.getElementById('fullscreen');
    const status = document.getElementById('status');
    const testing = new URLSearchParams(location.search).has('test');
    let running = false;
    let failed = false;
    // Why the program stopped, when it could not go on (no pictures).
    let stopReason = '';

    // The page cannot go on: the message stays, the button stays off.
    function fail(message) {
        failed = true;
        running = false;
        startScreen.hidden = false;
        fullscreenButton.hidden = true;
        startButton.disabled = true;
        startButton.textContent = 'Cannot start';
        status.textContent = message;
    }

    const kServeHint = 'serve its folder and open it from there, for example: ' +
        'python3 -m http.server -b 127.0.0.1 -d build-web/web 8000, then http://127.0.0.1:8000/';

    // A browser opens a page from a file, but will not let it load its program.
    if (location.protocol === 'file:') {
        fail('Opened from a file, the page cannot load its program: ' + kServeHint + '.');
    }
    // The program's script itself could not be fetched.
    window.addEventListener('error', (event) => {
        const target = event.target;
        if (target && target.tagName === 'SCRIPT' && !failed) {
            fail('The page could not load its program (' + target.getAttribute('src') + '): ' + kServeHint + '.');
        }
    }, true);

    // Whether this browser gives the page WebGL at all, asked of a canvas of its own.
    function webGlAvailable() {
        try {
            const probe = document.createElement('canvas');
            return !!(probe.getContext('webgl') || probe.getContext('experimental-webgl'));
        } catch (e) {
            return false;
        }
    }

    // The canvas's drawing buffer in device pixels, at the size the page gives it.
    function fitCanvas() {
        const ratio = window.devicePixelRatio || 1;
        canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
        canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
        return [canvas.width, canvas.height];
    }

    // A call into the program that may end it: its exit unwinds back to here.
    function call(run) {
        try {
            return run();
        } catch (e) {
            if (e !== 'unwind') throw e;
            return undefined;
        }
    }

    // The frame states the program thread handed over and not drawn yet, oldest
    // first; the frames run up to the one drawn last; the frame clock's start on
    // this thread's clock.
    const frames = [];
    let framesDrawn = 0;
    let frameClockStart = 0;

    // The pictures are drawn as their sound is heard. A frame's logic runs at
    // its moment on the frame clock, and the scene steps on each of the
    // player's reports, which come while the buffer reported still has the
    // player's lead to play; what the player gives out then takes the
    // browser's own output latency to be heard. So the frame of a moment is
    // drawn that much later: the lead and the latency behind the frame clock.
    let framePeriodMs = 0;  // the program's, once it has loaded
    let leadMs = 0;
    let outputDelayMs = 0;
    let outputDelayMeasured = false;

    // The moment on the frame clock whose sound is heard now.
    function heardMoment() {
        return performance.now() - leadMs - outputDelayMs;
    }

    // From the frame the player gives out now to the frame heard now: the
    // browser's stated latencies (its own buffering, and the output's), or
    // where it states none its output timestamp (when a frame of the context's
    // clock reaches the output). Chromium's timestamp agrees with its stated
    // latencies within a millisecond; Firefox's is moved back by its output
    // latency on both clocks, which would make the delay nothing. Smoothed, as
    // the clocks are read in steps of an audio callback.
    function measureOutputDelay(context) {
        let delay = 0;
        if (typeof context.outputLatency === 'number') {
            delay = ((context.baseLatency || 0) + context.outputLatency) * 1000;
        } else if (typeof context.getOutputTimestamp === 'function') {
            const stamp = context.getOutputTimestamp();
            if (stamp.performanceTime > 0 && stamp.contextTime > 0) {
                delay = (context.currentTime - stamp.contextTime) * 1000 - (performance.now() - stamp.performanceTime);
            }
        }
        delay = Math.max(0, Math.min(delay, 1000));
        outputDelayMs = outputDelayMeasured ? outputDelayMs + 0.05 * (delay - outputDelayMs) : delay;
        // A browser may state no latency until its output has started.
        outputDelayMeasured = outputDelayMs > 0;
    }

    function frameMoment(frame) {
        return frameClockStart + frame.index * framePeriodMs;
    }

    // A state is of no use once the one after it is due: a page given no
    // animation frames (a hidden tab) keeps only the few still to come.
    function dropPassedFrames() {
        const heard = heardMoment();
        while (frames.length > 1 && frameMoment(frames[1]) <= heard) frames.shift();
    }

    const Module = {
        canvas: canvas,
        print: (text) => console.log(text),
        printErr: (text) => console.error(text),
        onRuntimeInitialized: () => {
            programLoaded = true;
            framePeriodMs = Module._qvxFramePeriodMs();
            ready();
        },
        // The WebAssembly could not be fetched or compiled.
        onAbort: (what) => {
            if (!failed) fail('The page could not load its program (' + what + '): ' + kServeHint + '.');
        },
        // This thread's copy of the program draws only; it ends when its
        // window cannot have a WebGL context, or when a run to a moment ends.
        qvxProgramEnded: (exitStatus) => {
            if (!virtualRun) ended(exitStatus);
        },
        qvxProgramFailed: (why) => { stopReason = why; },
        // How far the pictures are behind the frame clock (the browser test's).
        qvxFramesRun: () => framesDrawn,
        qvxFrameClockStart: () => frameClockStart,
        // How far the pictures are drawn behind the frame clock, so as to be
        // in step with what is heard.
        qvxPictureDelayMs: () => leadMs + outputDelayMs,
        // The window is closed, as a native program's user closes it (the
        // tests' way to end a run early).
        qvxClose: () => {
            if (running && worker) worker.postMessage({ close: true });
        },
    };
    window.Module = Module;

    // ---- The program's thread -----------------------------------------------------

    // The program runs in a worker of its own, so that the sound's refills never
    // wait for the drawing, WebGL or anything else on this thread.
    let programLoaded = false;
    let workerReady = false;
    let worker = null;

    function programStopped(why) {
        if (failed) return;
        if (!running) {
            fail('The page could not load its program thread (program-worker.js' + (why ? ', ' + why : '') + '): ' +
                kServeHint + '.');
            return;
        }
        stopReason = 'The piece stopped: its program thread failed' + (why ? ' (' + why + ')' : '') + '.';
        ended(1);
    }

    function onProgramMessage(event) {
        const m = event.data;
        if (m.frame !== undefined) {
            frames.push(m);
            dropPassedFrames();
        } else if (m.wrote !== undefined) {
            if (Module.qvxSound && Module.qvxSound.onWrite) Module.qvxSound.onWrite(m.wrote, m.samples);
        } else if (m.refillMs !== undefined) {
            if (Module.qvxSound && Module.qvxSound.onRefill) {
                Module.qvxSound.onRefill(m.refillMs, m.report, m.at - performance.timeOrigin);
            }
        } else if (m.started !== undefined) {
            frameClockStart = m.started - performance.timeOrigin;
        } else if (m.ready) {
            workerReady = true;
            ready();
        } else if (m.stopReason !== undefined) {
            stopReason = m.stopReason;
        } else if (m.failed !== undefined) {
            programStopped(m.failed);
        } else if (m.ended !== undefined) {
            if (running) ended(m.ended);
        }
    }

    if (!failed) {
        try {
            worker = new Worker('program-worker.js');
            worker.onmessage = onProgramMessage;
            worker.onerror = (event) => {
                event.preventDefault();
                programStopped(event.message || '');
            };
        } catch (e) {
            programStopped(e.message);
        }
    }

    function ready() {
        if (testing && programLoaded && window.qvxTestApi === undefined) {
            window.qvxTestApi = testApi();
        }
        if (failed || !programLoaded || !workerReady) return;
        if (!webGlAvailable()) {
            fail('This browser cannot draw the pictures: WebGL is turned off or has no graphics driver here.');
            return;
        }
        startButton.disabled = false;
        startButton.textContent = 'Start';
    }

    // How long the sound device may take to start before the page says so.
    const kSoundStartMs = 5000;

    function within(promise, milliseconds, why) {
        let timer;
        const late = new Promise((resolve, reject) => {
            timer = setTimeout(() => reject(new Error(why)), milliseconds);
        });
        return Promise.race([promise, late]).finally(() => clearTimeout(timer));
    }

    // The player, and the sound device started; a failure says which step failed.
    async function openSound() {
        // The browser's own latency (interactive): its audio thread takes the
        // player's frames in small steps, so a buffer is reported close to
        // when the player meant to (as it starts to play), and its refill has
        // nearly the whole of it and of the next buffer, 227 ms; with
        // 'playback' the steps are 23 ms and the refill would get 23 ms less.
        const context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
        try {
            if (!context.audioWorklet) {
                throw new Error('This browser cannot play the sound: it offers no AudioWorklet here ' +
                    '(browsers give it to pages from https or from 127.0.0.1 only)');
            }
            try {
                await context.audioWorklet.addModule('sound-worklet.js');
            } catch (e) {
                throw new Error('The page could not load its sound player (sound-worklet.js): ' + e.message);
            }
            const node = new AudioWorkletNode(context, 'qvx-buffer-player', {
                numberOfInputs: 0,
                numberOfOutputs: 1,
                outputChannelCount: [2],
            });
            node.connect(context.destination);
            node.port.onmessage = (event) => {
                if (event.data.drained) sound.drained();
                if (event.data.leadFrames !== undefined) leadMs = (event.data.leadFrames / context.sampleRate) * 1000;
            };
            const sound = {
                context: context,
                node: node,
                // Given a copy of every buffer the program sends the player, and
                // each refill's time on the program's thread with the number of
                // the buffer reported and when the report came (the browser
                // test's ear), when set before the start.
                onWrite: null,
                onRefill: null,
                drained() {},
                // The device closed once the player's last frames have gone out
                // (it reports a buffer up to its whole length before its end)
                // and been heard; then, when given, done.
                close(done) {
                    const timer = setTimeout(() => sound.drained(), 1000);
                    sound.drained = () => {
                        clearTimeout(timer);
                        sound.drained = () => {};
                        setTimeout(() => {
                            context.close().catch(() => {});
                            if (done) done();
                        }, outputDelayMs);
                    };
                    node.port.postMessage({ drain: true });
                },
            };
            // The browser test listens to what the player gives out.
            if (typeof window.qvxSoundOpened === 'function') await window.qvxSoundOpened(sound);
            const why = 'The sound device did not start: no sound output is available to this browser';
            await within(context.resume(), kSoundStartMs, why);
            if (context.state !== 'running') throw new Error(why + ' (' + context.state + ')');
            Module.qvxSound = sound;
        } catch (e) {
            context.close().catch(() => {});
            throw e;
        }
    }

    // Each animation frame draws the newest frame state whose moment is heard
    // now, if one came due since the last: the frames between two animation
    // frames are not drawn (their logic has run on the program thread), so a
    // page held back or slow to draw shows the moment that is due, never a
    // fast-forward.
    function drawFrame() {
        if (!running) return;
        window.requestAnimationFrame(drawFrame);
        if (Module.qvxSound) measureOutputDelay(Module.qvxSound.context);
        dropPassedFrames();
        if (frames.length === 0 || frameMoment(frames[0]) > heardMoment()) return;
        const frame = frames.shift();
        Module.HEAPU8.set(frame.frame, Module._qvxFrameStateSlot());
        framesDrawn = frame.index + 1;
        call(() => Module._qvxDrawFrame());
    }

    async function start() {
        startButton.disabled = true;
        status.textContent = '';
        try {
            await openSound();
        } catch (e) {
            const text = String(e.message).trim();
            status.textContent = /[.!?]$/.test(text) ? text : text + '.';
            startButton.disabled = false;
            return;
        }
        startScreen.hidden = true;
        fullscreenButton.hidden = false;
        running = true;
        const [width, height] = fitCanvas();
        // The player and the program thread talk over a channel of their own.
        const sound = Module.qvxSound;
        const channel = new MessageChannel();
        sound.node.port.postMessage({ program: channel.port1 }, [channel.port1]);
        worker.postMessage({ start: true, width: width, height: height, port: channel.port2,
            listened: sound.onWrite !== null || sound.onRefill !== null }, [channel.port2]);
        // Meanwhile this thread's copy makes the window, its WebGL context and
        // the drawing state (a failure there ends the run).
        call(() => Module._qvxStartPictures(width, height));
        if (running) window.requestAnimationFrame(drawFrame);
    }

    // A run to a moment (the tests') ends nothing on the page.
    let virtualRun = false;

    // The program has ended: the last of its sound plays out, and its pictures
    // with it, before the end screen comes (at once where it failed).
    let ending = false;

    function ended(exitStatus) {
        if (ending) return;
        ending = true;
        if (worker) {
            worker.terminate();
            worker = null;
        }
        const sound = Module.qvxSound;
        Module.qvxSound = undefined;
        if (sound && !stopReason) {
            sound.close(() => showEnd(exitStatus));
            return;
        }
        if (sound) sound.close();
        showEnd(exitStatus);
    }

    function showEnd(exitStatus) {
        running = false;
        if (document.fullscreenElement) document.exitFullscreen();
        // The end screen stands on black, not on the last frame.
        canvas.style.visibility = 'hidden';
        fullscreenButton.hidden = true;
        startScreen.hidden = false;
        if (stopReason) {
            fail(stopReason);
            return;
        }
        startButton.textContent = 'Again';
        startButton.disabled = false;
        startButton.onclick = () => location.reload();
        status.textContent = exitStatus === 0 ? 'The end.' : 'The piece stopped.';
    }

    startButton.addEventListener('click', () => {
        if (!running && startButton.textContent === 'Start') start();
    });
    fullscreenButton.addEventListener('click', () => {
        if (!document.fullscreenElement) document.documentElement.requestFullscreen().catch(() => {});
        else document.exitFullscreen();
    });
    // The button says what it will do, whichever way fullscreen was entered or left.
    document.addEventListener('fullscreenchange', () => {
        fullscreenButton.textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
    });
    window.addEventListener('resize', () => {
        if (!running) return;
        const [width, height] = fitCanvas();
        call(() => Module._qvxResize(width, height));
    });

    // ---- Test entry points ------------------------------------------------------

    function hex(buffer) {
        return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
    }

    // Pixel counts of the canvas by colour class: the lightning's violet, the
    // bones' grey, and the lit spheres' bluish shades.
    function canvasPixels() {
        const copy = document.createElement('canvas');
        copy.width = canvas.width;
        copy.height = canvas.height;
        const context = copy.getContext('2d');
        context.drawImage(canvas, 0, 0);
        return context.getImageData(0, 0, copy.width, copy.height).data;
    }

    function pictureCounts(pixels) {
        const copy = { width: canvas.width, height: canvas.height };
        const counts = { pixels: copy.width * copy.height, nonBlack: 0, violet: 0, grey: 0, sphere: 0, highlight: 0 };
        const shades = new Set();
        for (let i = 0; i < pixels.length; i += 4) {
            const r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
            if (Math.max(r, g, b) === 0) continue;
            ++counts.nonBlack;
            if (Math.abs(r - 192) <= 24 && Math.abs(g - 128) <= 24 && b >= 230) {
                ++counts.violet;
            } else if (Math.abs(r - 128) <= 4 && Math.abs(g - 128) <= 4 && Math.abs(b - 128) <= 4) {
                ++counts.grey;
            } else if (b >= r && b >= g && Math.abs(r - g) <= 3) {
                ++counts.sphere;
                shades.add(b);
                if (Math.min(r, g, b) >= 200) ++counts.highlight;
            }
        }
        counts.sphereShades = shades.size;
        return counts;
    }

    function copyIn(bytes) {
        if (bytes === null) return [0, 0];
        const pointer = Module._malloc(bytes.length);
        Module.HEAPU8.set(bytes, pointer);
        return [pointer, bytes.length];
    }

    function testApi() {
        return {
            // The scene script as [buffers, flags] pairs.
            sceneScript() {
                const entries = [];
                for (let i = 0; Module._qvxSceneScriptWord(i) > 0; i += 2) {
                    entries.push([Module._qvxSceneScriptWord(i), Module._qvxSceneScriptWord(i + 1)]);
                }
                return entries;
            },
            // Whether the engine's Float4 flushes denormal results as natively.
            float4Flushes() {
                return Module._qvxFloat4FlushCheck() === 1;
            },
            // Whether its Float4 keeps the native form's min/max, compare,
            // truncation and shuffle rules.
            float4Rules() {
                return Module._qvxFloat4RulesCheck() === 1;
            },
            // The engine renders a song (the built-in one without a file name)
            // from the start, up to maxBuffers buffers (all when 0), by the page's
            // own sound kernel or the portable one; the SHA-256 of its 16-bit
            // frames and the time it took.
            async render(songUrl, maxBuffers, portable) {
                const bytes = songUrl ? new Uint8Array(await (await fetch(songUrl)).arrayBuffer()) : null;
                const [song, size] = copyIn(bytes);
                const total = Module._qvxSongBuffers(song, size);
                if (total < 0) throw new Error(Module.UTF8ToString(Module._qvxLastError()));
                const count = maxBuffers > 0 ? Math.min(maxBuffers, total) : total;
                const bufferBytes = Module._qvxBufferBytes();
                const out = Module._malloc(count * bufferBytes);
                const begin = performance.now();
                const rendered = Module._qvxRenderSong(song, size, count, out, portable ? 1 : 0);
                const milliseconds = performance.now() - begin;
                const digest = await crypto.subtle.digest('SHA-256', Module.HEAPU8.slice(out, out + rendered * bufferBytes));
                Module._free(out);
                if (song) Module._free(song);
                return { buffers: rendered, sha256: hex(digest), milliseconds: milliseconds };
            },
            // The program on the virtual clock up to the moment; what the canvas
            // shows, and with withPixels its RGBA bytes (base64, rows top first).
            runTo(milliseconds, withPixels) {
                virtualRun = true;
                startScreen.hidden = true;
                const [width, height] = fitCanvas();
                call(() => Module._qvxRunToMoment(width, height, milliseconds));
                const pixels = canvasPixels();
                const counts = pictureCounts(pixels);
                if (withPixels) {
                    let text = '';
                    for (let i = 0; i < pixels.length; i += 0x8000) {
                        text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
                    }
                    counts.rgba = btoa(text);
                }
                counts.sceneFlags = Module._qvxSceneFlags();
                counts.sceneFrame = Module._qvxSceneFrame();
                return counts;
            },
        };
    }
})();
