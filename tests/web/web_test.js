// The page in a browser (headless Chromium with SwiftShader's WebGL, or Firefox
// ESR headed under a private Xvfb with llvmpipe's), served from 127.0.0.1: the
// folder holds the page alone; the engine compiled to WebAssembly gives the
// native render's bytes; pictures at known moments of the scene script on the
// virtual clock; each failure a visitor can meet shows its message; the live
// page after a click plays without a break in its sound (a listener after the
// page's player, lined up against every buffer the program sent), draws each
// frame as the sound of its moment is heard, catches up a held-back stretch
// without a fast-forward, and ends on a cleared canvas; no
// console error and no request to any other address on the way.
//
// usage: node web_test.js --page DIR --render QUORVANTHELIX-RENDER --fixture SONG.qvxs
//                         --npm DIR --out DIR [--stills QUORVANTHELIX-STILLS]
//                         [--browser chromium|firefox] [--listen SECONDS] [--throttle RATE]
//                         [--full-song] [--bench] [--stall MS]
// puppeteer-core is installed by `npm ci` into the --npm folder from the
// package.json and package-lock.json beside this file. Exit status 0 when every
// check passes, 77 when it cannot run here (no page built, no browser, no npm,
// no Xvfb or PulseAudio for Firefox), 1 otherwise.
//   --stills     the figure frame is also compared with Mesa's drawing of it
//   --listen     seconds of the live page listened to (60; Firefox 15)
//   --throttle   Chromium's page thread slowed by this factor while listening
//                (DevTools CPU throttling, 4: it slows the page's own thread,
//                which draws, and not the program's worker, which refills)
//   --full-song  the engine renders the whole song, and the live page plays
//                it to its end screen, listened to throughout
//   --bench      only measures: title frames' animation-frame callbacks and
//                WebGL calls in the live page at 1280x720, unthrottled
//   --stall      the live page's program thread stops for MS milliseconds on a
//                report of the player every 5 s, before its refill (a
//                measurement of what the player's lead outlasts: the breaks
//                are told, not judged)
'use strict';

const { execFileSync, spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const kSkip = 77;
const kBufferBytes = 20000;
const kBufferMs = (5000 / 44100) * 1000;
const kFramePeriodMs = 28.3125;
const kPageFiles = ['index.html', 'page.css', 'page.js', 'program-worker.js', 'quorvanthelix.js', 'quorvanthelix.wasm',
    'sound-worklet.js'];

function parseArguments(argv) {
    const options = { fullSong: false, bench: false, browser: 'chromium', throttle: 4 };
    for (let i = 2; i < argv.length; ++i) {
        const name = argv[i];
        if (name === '--full-song' || name === '--bench') {
            options[name === '--bench' ? 'bench' : 'fullSong'] = true;
            continue;
        }
        const key = { '--page': 'page', '--render': 'render', '--fixture': 'fixture', '--npm': 'npm', '--out': 'out',
            '--stills': 'stills', '--browser': 'browser', '--listen': 'listen', '--throttle': 'throttle',
            '--stall': 'stall' }[name];
        if (key === undefined || i + 1 >= argv.length) {
            console.error(`web_test: unknown option or missing value: ${name}`);
            process.exit(2);
        }
        options[key] = argv[++i];
    }
    for (const key of ['page', 'render', 'fixture', 'npm', 'out']) {
        if (options[key] === undefined) {
            console.error(`web_test: --${key} is needed`);
            process.exit(2);
        }
    }
    if (!['chromium', 'firefox'].includes(options.browser)) {
        console.error(`web_test: --browser is chromium or firefox, not '${options.browser}'`);
        process.exit(2);
    }
    for (const key of ['listen', 'throttle', 'stall']) {
        if (options[key] !== undefined && !(Number(options[key]) >= 1)) {
            console.error(`web_test: --${key} needs a number of at least 1, not '${options[key]}'`);
            process.exit(2);
        }
    }
    options.listen = Number(options.listen || (options.browser === 'firefox' ? 15 : 60));
    options.throttle = Number(options.throttle);
    options.stall = Number(options.stall || 0);
    return options;
}

function executable(file) {
    try {
        fs.accessSync(file, fs.constants.X_OK);
        return true;
    } catch (e) {
        return false;
    }
}

// A program from PATH.
function onPath(names) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        const found = names.map((name) => path.join(dir, name)).find(executable);
        if (found) return found;
    }
    return undefined;
}

function skip(why) {
    console.log(`web_test: ${why}; skipped`);
    process.exit(kSkip);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// puppeteer-core as package-lock.json pins it, installed once into the folder.
function installPuppeteer(folder) {
    fs.mkdirSync(folder, { recursive: true });
    const lock = fs.readFileSync(path.join(__dirname, 'package-lock.json'));
    const installedLock = path.join(folder, 'node_modules', '.package-lock.json');
    const kept = path.join(folder, 'package-lock.json');
    if (fs.existsSync(installedLock) && fs.existsSync(kept) && fs.readFileSync(kept).equals(lock)) return;
    const npm = onPath(['npm']);
    if (!npm) skip('no npm on PATH');
    fs.copyFileSync(path.join(__dirname, 'package.json'), path.join(folder, 'package.json'));
    fs.writeFileSync(kept, lock);
    execFileSync(npm, ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: folder, stdio: ['ignore', 'inherit', 'inherit'] });
}

const kTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.qvxs': 'application/octet-stream',
};

// The page's folder, the fixture song under /fixtures/, the test's listener
// worklet and its program thread that stops; the names in `refused` answer
// 404, as a server missing them would.
function serve(pageDir, fixture, refused) {
    const ownFiles = ['/listen-worklet.js', '/stopping-worker.js', '/stalling-worker.js'];
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://127.0.0.1');
        let file = null;
        if (url.pathname === '/fixtures/' + path.basename(fixture)) {
            file = fixture;
        } else if (ownFiles.includes(url.pathname)) {
            file = path.join(__dirname, url.pathname.slice(1));
        } else {
            const name = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
            if (!name.includes('/') && !name.startsWith('.') && !refused.has(name)) file = path.join(pageDir, name);
        }
        fs.readFile(file || '', (error, data) => {
            if (error) {
                response.writeHead(404);
                response.end();
                return;
            }
            response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
            response.end(data);
        });
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The native render's frames: the WAV file's data after its 44-byte header.
function nativeSha256(render, args, out, name) {
    const wav = path.join(out, name);
    execFileSync(render, [...args, '-o', wav], { stdio: ['ignore', 'ignore', 'inherit'] });
    const bytes = fs.readFileSync(wav);
    fs.unlinkSync(wav);
    return {
        buffers: (bytes.length - 44) / kBufferBytes,
        sha256: crypto.createHash('sha256').update(bytes.subarray(44)).digest('hex'),
    };
}

const failures = [];
let checks = 0;
function check(condition, what) {
    ++checks;
    console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
    if (!condition) failures.push(what);
}

// Moments of the script on the virtual clock: entry k begins when buffer
// S_k finishes, S_k being the buffers of the entries before it.
function moments(script) {
    const found = {};
    let buffers = 0;
    for (const [count, flags] of script) {
        const kind = (flags >> 8) & 0xff;
        const startMs = buffers * kBufferMs;
        const middleMs = Math.floor((buffers + count / 2) * kBufferMs);
        if (kind === 0 && found.blank === undefined) found.blank = { ms: middleMs, flags };
        // Frame 60 of a title cycle: both texts, spheres and bolts, at rest.
        if (kind === 1 && count * kBufferMs > 70 * kFramePeriodMs && found.title === undefined) {
            found.title = { ms: Math.floor(startMs + 60.5 * kFramePeriodMs), flags };
        }
        if (kind === 2 && (flags & 0x60) === 0 && found.figure === undefined) found.figure = { ms: middleMs, flags };
        buffers += count;
    }
    return found;
}

// A binary PPM's size and RGB bytes.
function readPpm(file) {
    const bytes = fs.readFileSync(file);
    const header = bytes.subarray(0, 64).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
    if (!header) throw new Error(`${file} is not a binary PPM`);
    return { width: Number(header[1]), height: Number(header[2]), rgb: bytes.subarray(header[0].length) };
}

// Pixels of the browser's frame (RGBA, base64) whose colour differs from Mesa's
// (RGB) by more than 16 levels in some channel.
function differingPixels(rgbaBase64, mesa) {
    const rgba = Buffer.from(rgbaBase64, 'base64');
    let count = 0;
    for (let i = 0, j = 0; j < mesa.rgb.length; i += 4, j += 3) {
        if (Math.abs(rgba[i] - mesa.rgb[j]) > 16 || Math.abs(rgba[i + 1] - mesa.rgb[j + 1]) > 16 ||
            Math.abs(rgba[i + 2] - mesa.rgb[j + 2]) > 16) {
            ++count;
        }
    }
    return count;
}

function percentile(values, p) {
    if (values.length === 0) return NaN;
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// ---- In the page, before its own scripts ----------------------------------------

// The live page's instruments: every animation-frame callback timed (and, when
// asked, its WebGL calls counted), animation frames held back on demand, and
// an ear after the player that keeps what it gives out beside what was sent.
function pageInstruments() {
    const raf = window.requestAnimationFrame.bind(window);
    const probe = { held: false, queue: [], callbacks: [], counting: false, calls: 0, longTasks: [] };
    window.qvxProbe = probe;
    // Tasks of 50 ms or more on the page's thread (where the browser reports them).
    try {
        new PerformanceObserver((list) => {
            for (const e of list.getEntries()) probe.longTasks.push({ at: e.startTime, ms: e.duration });
        }).observe({ entryTypes: ['longtask'] });
    } catch (e) { /* not offered */ }
    function timed(callback) {
        return (time) => {
            const sceneFlags = window.Module && Module._qvxSceneFlags ? Module._qvxSceneFlags() : 0;
            const before = window.Module && Module.qvxFramesRun ? Module.qvxFramesRun() : 0;
            const calls = probe.calls;
            const begin = performance.now();
            callback(time);
            const end = performance.now();
            const after = window.Module && Module.qvxFramesRun ? Module.qvxFramesRun() : 0;
            const delayMs = window.Module && Module.qvxPictureDelayMs ? Module.qvxPictureDelayMs() : 0;
            probe.callbacks.push({ at: begin, ms: end - begin, sceneFlags, frames: after - before,
                calls: probe.counting ? probe.calls - calls : -1, framesRun: after, delayMs });
        };
    }
    window.requestAnimationFrame = (callback) => {
        if (probe.held) {
            probe.queue.push(callback);
            return 0;
        }
        return raf(timed(callback));
    };
    probe.release = () => {
        probe.held = false;
        for (const callback of probe.queue.splice(0)) raf(timed(callback));
    };
    // Counts the calls made on the page's WebGL context while probe.counting.
    probe.countCalls = () => {
        const gl = Module.ctx;
        if (!gl || gl.qvxCounted) return;
        gl.qvxCounted = true;
        for (const name of Object.getOwnPropertyNames(WebGLRenderingContext.prototype)) {
            const descriptor = Object.getOwnPropertyDescriptor(WebGLRenderingContext.prototype, name);
            if (typeof descriptor.value !== 'function') continue;
            const original = descriptor.value;
            gl[name] = function () {
                if (probe.counting) ++probe.calls;
                return original.apply(this, arguments);
            };
        }
        const instanced = gl.getExtension('ANGLE_instanced_arrays');
        for (const name of ['drawArraysInstanced', 'drawElementsInstanced', 'vertexAttribDivisor']) {
            if (typeof gl[name] !== 'function') continue;
            const original = gl[name];
            gl[name] = function () {
                if (probe.counting) ++probe.calls;
                return original.apply(this, arguments);
            };
        }
        void instanced;
    };

    // With ?stall=MS in the address, the program thread that stalls (--stall).
    const stallMs = new URLSearchParams(location.search).get('stall');
    if (stallMs) {
        const PageWorker = window.Worker;
        window.Worker = function (url, options) {
            return new PageWorker(url === 'program-worker.js' ? '/stalling-worker.js?ms=' + stallMs : url, options);
        };
    }

    const ear = { sent: [], heard: [], ready: false };
    window.qvxEar = ear;
    window.qvxSoundOpened = async (sound) => {
        await sound.context.audioWorklet.addModule('/listen-worklet.js');
        const node = new AudioWorkletNode(sound.context, 'qvx-listener', {
            numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
        node.port.onmessage = (event) => {
            if (event.data.firstFrame !== undefined) ear.firstFrame = event.data.firstFrame;
            else ear.heard.push(event.data);
        };
        sound.node.connect(node);
        node.connect(sound.context.destination);
        // Each refill's time on the program's thread, which the player's report
        // starts, and when each report came.
        ear.refills = [];
        ear.reports = [];
        sound.onRefill = (milliseconds, number, at) => {
            ear.refills.push(milliseconds);
            ear.reports.push({ number, at });
        };
        // Where the context's clock stands on the page's, at the output: its
        // clock less the browser's stated latencies, or where it states none
        // its output timestamp (as the page reckons it).
        ear.outputs = [];
        const context = sound.context;
        ear.timer = setInterval(() => {
            if (context.state !== 'running') return;
            const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
            if (typeof context.outputLatency === 'number') {
                ear.outputs.push(performance.now() -
                    (context.currentTime - (context.baseLatency || 0) - context.outputLatency) * 1000);
            } else if (stamp && stamp.performanceTime > 0 && stamp.contextTime > 0) {
                ear.outputs.push(stamp.performanceTime - stamp.contextTime * 1000);
            }
        }, 250);
        sound.onWrite = (number, samples) => {
            if (ear.sent.length === 0) ear.firstSentAt = performance.now();
            ear.sent.push(samples.slice());
        };
        ear.node = node;
        ear.ready = true;
    };
    // Lines what was heard up against what was sent: from the first frame
    // with sound in each, a heard frame equal to the next one sent is that
    // frame; a silent frame where the next one sent is not silent was put in
    // by the player, with nothing to play. Runs of those are the breaks.
    ear.judge = (framePeriodMs) => {
        const join = (parts) => {
            const all = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
            let at = 0;
            for (const p of parts) {
                all.set(p, at);
                at += p.length;
            }
            return all;
        };
        const sent = join(ear.sent), heard = join(ear.heard);
        const firstSound = (a) => {
            for (let i = 0; i < a.length; i += 2) if (a[i] !== 0 || a[i + 1] !== 0) return i / 2;
            return a.length / 2;
        };
        let i = firstSound(heard), j = firstSound(sent);
        const start = i;
        const breaks = [];
        // The frame heard where each buffer sent starts (buffers from 0).
        const bufferHeard = [];
        let inserted = 0, wrong = 0, inBreak = false;
        while (i < heard.length / 2 && j < sent.length / 2) {
            const l = heard[2 * i], r = heard[2 * i + 1];
            if (l === sent[2 * j] && r === sent[2 * j + 1]) {
                if (j % 5000 === 0) bufferHeard[j / 5000] = i;
                ++i;
                ++j;
                inBreak = false;
            } else if (l === 0 && r === 0) {
                if (!inBreak) breaks.push({ at: (i - start) / 44100, frames: 0 });
                ++breaks[breaks.length - 1].frames;
                ++inserted;
                inBreak = true;
                ++i;
            } else {
                ++wrong;
                ++i;
                ++j;
            }
        }
        // Pictures against sound: the scene steps on the report of buffer k,
        // and the moments after it on the frame clock belong to buffer k + 1 as
        // the program heard it then, from its start on. Each frame drawn, at
        // the end of its animation-frame callback, against when the sound of
        // its moment was heard: the player's frame at the ear, the context's
        // clock on the page's at the output.
        const outputs = [...ear.outputs].sort((a, b) => a - b);
        const outputAt = outputs[Math.floor(outputs.length / 2)];
        const reports = ear.reports.filter((r) => r.number !== undefined).sort((a, b) => a.at - b.at);
        const clockStart = Module.qvxFrameClockStart();
        const offsets = [];
        const heardUntil = (heard.length / 2) - 5000;
        for (const c of window.qvxProbe.callbacks) {
            if (c.frames < 1 || outputAt === undefined || ear.firstFrame === undefined) continue;
            const moment = clockStart + (c.framesRun - 1) * framePeriodMs;
            let k = 0;
            while (k < reports.length && reports[k].at <= moment) ++k;
            if (k === 0 || reports[k - 1].number !== k || bufferHeard[k] === undefined) continue;
            const frame = bufferHeard[k] + Math.min(4999, Math.floor((moment - reports[k - 1].at) * 44.1));
            if (frame >= heardUntil) continue;
            offsets.push({ at: c.at, ms: c.at + c.ms - (outputAt + ((ear.firstFrame + frame) / 44100) * 1000) });
        }
        const longTasks = window.qvxProbe.longTasks.map((t) => `${((t.at - ear.firstSentAt) / 1000).toFixed(2)} s (${t.ms.toFixed(0)} ms)`);
        const refills = [...ear.refills].sort((a, b) => a - b);
        return { longTasks, refillP90: refills[Math.floor(0.9 * refills.length)] || 0,
            refillP50: refills[Math.floor(0.5 * refills.length)] || 0, refillWorst: refills[refills.length - 1] || 0,
            heardSeconds: (heard.length / 2 - start) / 44100, sentSeconds: sent.length / 2 / 44100,
            matchedSeconds: j / 44100, breaks, insertedSeconds: inserted / 44100, wrong, offsets,
            firstSentAt: ear.firstSentAt };
    };
}

// ---- Browsers --------------------------------------------------------------------

// A private X server (Firefox has WebGL only headed) and a private sound server
// with a sink that plays nothing (without one Firefox's sound never starts).
async function startFirefoxDisplay(out) {
    const xvfb = onPath(['Xvfb']);
    const pulseaudio = onPath(['pulseaudio']);
    const pactl = onPath(['pactl']);
    if (!xvfb || !pulseaudio || !pactl) skip('Firefox needs Xvfb and PulseAudio (scripts/install-deps.sh)');
    const started = [];
    const stop = () => {
        for (const child of started.reverse()) {
            try {
                child.kill('SIGTERM');
            } catch (e) { /* already gone */ }
        }
    };
    const x = spawn(xvfb, ['-displayfd', '3', '-screen', '0', '1280x720x24', '-nolisten', 'tcp'],
        { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    started.push(x);
    const display = await new Promise((resolve, reject) => {
        let text = '';
        x.stdio[3].on('data', (data) => {
            text += data;
            if (text.includes('\n')) resolve(':' + text.trim());
        });
        x.on('exit', () => reject(new Error('Xvfb ended')));
        setTimeout(() => reject(new Error('Xvfb did not start')), 20000);
    });
    const run = fs.mkdtempSync(path.join(os.tmpdir(), 'qvx-pulse-'));
    fs.chmodSync(run, 0o700);
    const env = { ...process.env, DISPLAY: display, XDG_RUNTIME_DIR: run, HOME: run,
        PULSE_SERVER: `unix:${run}/native`, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' };
    const pulse = spawn(pulseaudio, ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
        '--disable-shm=yes', '-L', `module-native-protocol-unix socket=${run}/native auth-anonymous=1`,
        '-L', 'module-null-sink sink_name=silent'], { env, stdio: 'ignore' });
    started.push(pulse);
    for (let i = 0; ; ++i) {
        try {
            execFileSync(pactl, ['info'], { env, stdio: 'ignore' });
            break;
        } catch (e) {
            if (i > 200) {
                stop();
                throw new Error('PulseAudio did not start');
            }
            await sleep(50);
        }
    }
    return { env, stop: () => { stop(); fs.rmSync(run, { recursive: true, force: true }); } };
}

async function launch(puppeteer, options) {
    if (options.browser === 'chromium') {
        // Chromium from PATH, or the one CHROMIUM names.
        const executablePath = process.env.CHROMIUM || onPath(['chromium', 'chromium-browser', 'google-chrome']);
        if (!executablePath || !executable(executablePath)) skip('no Chromium on PATH (or CHROMIUM)');
        const browser = await puppeteer.launch({
            browser: 'chrome',
            executablePath,
            headless: true,
            args: [
                '--no-sandbox',
                '--use-gl=angle',
                '--use-angle=swiftshader',
                '--enable-unsafe-swiftshader',
                '--disable-background-networking',
                '--disable-component-update',
                '--disable-sync',
                '--no-first-run',
            ],
        });
        return { browser, stop: () => {} };
    }
    const executablePath = process.env.FIREFOX || onPath(['firefox-esr', 'firefox']);
    if (!executablePath || !executable(executablePath)) skip('no Firefox on PATH (or FIREFOX)');
    const display = await startFirefoxDisplay(options.out);
    try {
        const browser = await puppeteer.launch({
            browser: 'firefox',
            executablePath,
            headless: false,
            env: display.env,
            extraPrefsFirefox: {
                'media.autoplay.default': 0,
                'webgl.force-enabled': true,
                'browser.shell.checkDefaultBrowser': false,
            },
        });
        return { browser, stop: display.stop };
    } catch (e) {
        display.stop();
        throw e;
    }
}

// ---- The checks --------------------------------------------------------------------

async function main() {
    const options = parseArguments(process.argv);
    if (!options.page || !fs.existsSync(path.join(options.page, 'quorvanthelix.wasm'))) {
        skip(`no page built in '${options.page}' (make web; QVX_WEB_DIR)`);
    }
    installPuppeteer(path.resolve(options.npm));
    const puppeteer = require(path.join(path.resolve(options.npm), 'node_modules', 'puppeteer-core'));
    fs.mkdirSync(options.out, { recursive: true });
    const chromium = options.browser === 'chromium';

    const refused = new Set();
    const server = await serve(options.page, options.fixture, refused);
    const origin = `http://127.0.0.1:${server.address().port}`;
    const { browser, stop } = await launch(puppeteer, options);
    console.log(`web_test: ${await browser.version()}`);
    const consoleErrors = [];
    const foreignRequests = [];
    async function openPage(query, { width = 960, height = 540, before = null, url = null, quiet = false, label = query } = {}) {
        const page = await browser.newPage();
        await page.setViewport({ width, height });
        page.on('console', (message) => {
            if (message.type() === 'error' && !quiet) consoleErrors.push(`${label}: ${message.text()}`);
        });
        page.on('pageerror', (error) => {
            if (!quiet) consoleErrors.push(`${label}: ${error.message}`);
        });
        page.on('request', (request) => {
            if (!request.url().startsWith(origin + '/') && !/^(file|data):/.test(request.url())) {
                foreignRequests.push(request.url());
            }
        });
        if (before) await page.evaluateOnNewDocument(before);
        await page.goto(url || `${origin}/${query}`);
        return page;
    }
    async function testPage() {
        const page = await openPage('?test');
        await page.waitForFunction(() => window.qvxTestApi !== undefined, { timeout: 60000 });
        return page;
    }

    try {
        if (options.bench) {
            await bench(openPage, chromium);
            return;
        }
        const listed = fs.readdirSync(options.page).sort();
        check(JSON.stringify(listed) === JSON.stringify([...kPageFiles].sort()),
            `the page's folder holds the page alone: ${listed.join(' ')}`);

        // The engine's bytes against the native render's, computed now from the
        // same sources.
        const fixtureUrl = '/fixtures/' + path.basename(options.fixture);
        const cases = [
            { what: 'built-in song, first 400 buffers', url: null, buffers: 400, native: ['--frames', String(400 * 5000)] },
            { what: 'feature-tour fixture, whole song', url: fixtureUrl, buffers: 0, native: ['--song', options.fixture] },
            // The page plays by its wide kernel; the portable one must give the same bytes.
            { what: 'feature-tour fixture, whole song, the portable kernel', url: fixtureUrl, buffers: 0,
                native: ['--song', options.fixture], portable: true },
        ];
        if (options.fullSong) {
            cases.push({ what: 'built-in song, whole', url: null, buffers: 0, native: [] });
        }
        // The flush-to-zero of the sound, in software here: output bytes seldom
        // show it, so the arithmetic itself is asked.
        {
            const page = await testPage();
            check(await page.evaluate(() => window.qvxTestApi.float4Flushes()),
                'Float4 arithmetic flushes denormal results to signed zero and keeps normal ones');
            check(await page.evaluate(() => window.qvxTestApi.float4Rules()),
                'Float4 min/max, compares, truncation and shuffles follow the native form\'s rules');
            await page.close();
        }
        for (const c of cases) {
            const page = await testPage();
            const web = await page.evaluate(({ url, buffers, portable }) =>
                window.qvxTestApi.render(url, buffers, portable === true), c);
            await page.close();
            const native = nativeSha256(options.render, c.native, options.out, 'native.wav');
            check(web.buffers === native.buffers && web.sha256 === native.sha256,
                `${c.what}: ${web.buffers} buffers, sha256 ${web.sha256} (native ${native.buffers}, ${native.sha256})`);
            const seconds = (web.buffers * kBufferMs) / 1000;
            if (c.url === null && options.refillMs === undefined) options.refillMs = web.milliseconds / web.buffers;
            console.log(`     ${seconds.toFixed(1)} s of sound in ${(web.milliseconds / 1000).toFixed(2)} s: ` +
                `${(seconds * 1000 / web.milliseconds).toFixed(1)} times real time`);
        }

        // Pictures at known moments of the scene script, on the virtual clock.
        const scriptPage = await testPage();
        const found = moments(await scriptPage.evaluate(() => window.qvxTestApi.sceneScript()));
        await scriptPage.close();
        const shots = [
            ['blank', (p) => p.nonBlack === 0, 'every pixel black'],
            ['title', (p) => ((p.sceneFrame - 1) & 127) >= 48 && ((p.sceneFrame - 1) & 127) < 80 && p.violet > 100 &&
                p.sphere > 1000 && p.sphereShades >= 20 && p.highlight > 0,
                'lit spheres (many shades, white highlights) and violet bolts'],
            ['figure', (p) => p.violet === 0 && p.grey > 100 && p.sphere > 100, 'grey bones, lit joints, no violet'],
        ];
        for (const [name, judge, meaning] of shots) {
            const moment = found[name];
            if (moment === undefined) {
                check(false, `the scene script has a ${name} scene`);
                continue;
            }
            const page = await testPage();
            const picture = await page.evaluate((ms) => window.qvxTestApi.runTo(ms, true), moment.ms);
            await page.screenshot({ path: path.join(options.out, `${options.browser}-${name}.png`) });
            await page.close();
            const rgba = picture.rgba;
            delete picture.rgba;
            check(picture.sceneFlags === moment.flags && judge(picture),
                `${name} at ${moment.ms} ms (flags 0x${picture.sceneFlags.toString(16)}, frame ${picture.sceneFrame - 1}): ` +
                `${meaning}: ${JSON.stringify(picture)}`);
            // The figure without bolts takes no noise, so Mesa can draw the same
            // frame from its flags and number alone. Rasterisers differ on edges only.
            if (name === 'figure' && options.stills) {
                const ppm = path.join(options.out, 'figure-mesa.ppm');
                execFileSync(options.stills, ['--size', '960x540', '--flags', String(picture.sceneFlags),
                    '--frame', String(picture.sceneFrame - 1), ppm]);
                const mesa = readPpm(ppm);
                const differing = differingPixels(rgba, mesa);
                check(mesa.width === 960 && mesa.height === 540 && differing < 0.001 * 960 * 540,
                    `figure frame against Mesa's: ${differing} of ${960 * 540} pixels differ by more than 16 levels`);
            }
        }

        await failureMessages(openPage, origin, refused, options);
        await livePage(openPage, found, options, chromium);

        check(consoleErrors.length === 0, `no console error${consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''}`);
        check(foreignRequests.length === 0,
            `no request to another address${foreignRequests.length ? ': ' + foreignRequests.join(' ') : ''}`);
    } finally {
        await browser.close();
        stop();
        server.close();
    }
    console.log(`${checks - failures.length} passed, ${failures.length} failed`);
    process.exit(failures.length === 0 ? 0 : 1);
}

// Each failure a visitor can meet leaves a message on the page and the Start
// button off or ready to try again, never a black page or "Loading..." for good.
async function failureMessages(openPage, origin, refused, options) {
    const cases = [
        { what: 'no WebGL', expect: /cannot draw the pictures: WebGL/, click: false,
            before: () => {
                const get = HTMLCanvasElement.prototype.getContext;
                HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
                    return /webgl/.test(kind) ? null : get.call(this, kind, ...rest);
                };
            } },
        // WebGL offered, but the canvas's context cannot be made after the click.
        { what: 'no WebGL context for the canvas', expect: /cannot draw the pictures: it gave the page no WebGL context/,
            click: true,
            before: () => {
                const get = HTMLCanvasElement.prototype.getContext;
                HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
                    return /webgl/.test(kind) && this.id === 'canvas' ? null : get.call(this, kind, ...rest);
                };
            } },
        { what: 'no WebAssembly file', refuse: 'quorvanthelix.wasm', expect: /could not load its program.*http\.server/,
            click: false },
        { what: 'no sound worklet', refuse: 'sound-worklet.js', expect: /could not load its sound player/, click: true },
        { what: 'no program thread', refuse: 'program-worker.js', expect: /could not load its program thread.*http\.server/,
            click: false },
        // The page's program thread, made to throw two seconds after the start.
        { what: 'a program thread that stops', expect: /stopped: its program thread failed.*stopped by the browser test/,
            click: true,
            before: () => {
                const PageWorker = window.Worker;
                window.Worker = function (url, options) {
                    return new PageWorker(url === 'program-worker.js' ? '/stopping-worker.js' : url, options);
                };
            } },
        { what: 'a sound device that never starts', expect: /sound device did not start/, click: true,
            before: () => {
                AudioContext.prototype.resume = () => new Promise(() => {});
            } },
        { what: 'opened from a file', url: 'file://' + path.resolve(options.page, 'index.html'),
            expect: /Opened from a file.*python3 -m http\.server/, click: false },
    ];
    for (const c of cases) {
        if (c.refuse) refused.add(c.refuse);
        // The missing file's 404 and the browser's own words on it are the point here.
        const page = await openPage('', { before: c.before, url: c.url, quiet: true, label: c.what });
        let shown;
        try {
            if (c.click) {
                await page.waitForSelector('#start:not([disabled])', { timeout: 60000 });
                await page.click('#start');
            }
            await page.waitForFunction(() => document.getElementById('status').textContent !== '', { timeout: 30000 });
            shown = await page.evaluate(() => ({
                status: document.getElementById('status').textContent,
                startScreen: !document.getElementById('start-screen').hidden,
                button: document.getElementById('start').textContent,
            }));
        } catch (e) {
            shown = { status: '', error: e.message };
        }
        refused.clear();
        await page.close();
        check(c.expect.test(shown.status) && shown.startScreen && !/Loading/.test(shown.button),
            `${c.what}: the page says so: ${JSON.stringify(shown)}`);
    }
}

// The live page: a click, then listening to its sound; the title's frames;
// fullscreen; animation frames held back for 20 s; the end on a cleared canvas.
async function livePage(openPage, found, options, chromium) {
    const page = await openPage(options.stall ? `?stall=${options.stall}` : '', { before: pageInstruments });
    try {
        await page.waitForSelector('#start:not([disabled])', { timeout: 60000 });
        const licence = await page.evaluate(() => {
            const footer = document.getElementById('licence');
            const box = footer ? footer.getBoundingClientRect() : null;
            return { text: footer ? footer.textContent : '',
                shown: box !== null && box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight };
        });
        check(/MIT License/.test(licence.text) && licence.shown,
            `the start screen names the licence where it can be read: ${JSON.stringify(licence)}`);
        const throttling = chromium && options.throttle > 1 ? await page.createCDPSession() : null;
        if (throttling) await throttling.send('Emulation.setCPUThrottlingRate', { rate: options.throttle });
        await page.click('#start');
        await page.waitForFunction(() => document.getElementById('start-screen').hidden, { timeout: 20000 });
        const throttled = chromium && options.throttle > 1 ? `, the page's thread throttled ${options.throttle}x` : '';

        // The title playing.
        const titleMs = found.title ? found.title.ms : 4000;
        await sleep(titleMs + 1500);
        const live = await page.evaluate(() => ({
            sceneFlags: Module._qvxSceneFlags(),
            sceneFrame: Module._qvxSceneFrame(),
            contextState: Module.qvxSound ? Module.qvxSound.context.state : 'none',
            canvas: [document.getElementById('canvas').width, document.getElementById('canvas').height],
            listening: window.qvxEar.ready,
        }));
        check(live.contextState === 'running' && ((live.sceneFlags >> 8) & 0xff) === 1 && live.sceneFrame > 0 &&
            live.canvas[0] === 960 && live.canvas[1] === 540 && live.listening,
            `the live page after a click plays on: ${JSON.stringify(live)}`);

        // A title frame's WebGL calls, counted for a second: a few dozen, not one per OpenGL call.
        await page.evaluate(() => {
            window.qvxProbe.countCalls();
            window.qvxProbe.counting = true;
        });
        await sleep(1000);
        const calls = await page.evaluate(() => {
            window.qvxProbe.counting = false;
            // A page behind its clock runs several frames a callback, drawing only the last.
            return window.qvxProbe.callbacks.filter((c) => c.calls > 0 && c.frames >= 1 &&
                ((c.sceneFlags >> 8) & 0xff) === 1).map((c) => c.calls);
        });
        check(calls.length > 0 && percentile(calls, 0.5) <= 100,
            `a title frame makes few WebGL calls: median ${percentile(calls, 0.5)} over ${calls.length} frames`);

        const playSeconds = options.fullSong ? 1e9 : options.listen;
        const beganAt = Date.now() - titleMs - 1500;
        if (options.fullSong) {
            // Polled from here: one wait of four minutes outlasts the protocol's timeout.
            for (let waited = 0; waited < 400; ++waited) {
                if (await page.evaluate(() => document.getElementById('status').textContent !== '')) break;
                await sleep(1000);
            }
        } else {
            await sleep(Math.max(0, playSeconds * 1000 - (Date.now() - beganAt)));
        }
        const heard = await judgeSound(page);
        const early = heard.breaks.filter((b) => b.at < Math.min(playSeconds, heard.heardSeconds));
        const title = await titleFrames(page);
        console.log(`     title frames: ${title}`);
        // A break in real time says something of the page only where the
        // machine had room for it: the browser's own processes (page, program
        // thread, GPU, sound) want about four processors, so where the load
        // average over the minute just listened to leaves fewer (other builds
        // and tests beside this one) breaks are told, not judged; with
        // QVX_JUDGE_LIVE_SOUND=0 they are only told.
        const load = os.loadavg()[0];
        const processors = os.cpus().length;
        const room = load + 4 <= processors;
        // The refills run on the program's thread, which Chromium's throttling
        // of the page's thread leaves alone.
        console.log(`     refills on the program's thread: p50 ${heard.refillP50.toFixed(1)} ms, ` +
            `p90 ${heard.refillP90.toFixed(1)} ms, worst ${heard.refillWorst.toFixed(1)} ms (the engine's time ` +
            `${(options.refillMs || 11).toFixed(1)} ms); load average ${load.toFixed(1)} on ${processors} processors`);
        const judged = process.env.QVX_JUDGE_LIVE_SOUND !== '0' && !options.stall;
        if ((!room || !judged) && early.length > 0 && !options.fullSong) {
            const why = options.stall ? `the program thread stalled ${options.stall} ms every 5 s` :
                !judged ? 'QVX_JUDGE_LIVE_SOUND=0' : 'the machine had no room for the browser';
            console.log(`skip the live sound not judged: ${why} (load average ${load.toFixed(1)} ` +
                `on ${processors} processors, refills p90 ${heard.refillP90.toFixed(1)} ms); ${early.length} breaks, ` +
                `${heard.insertedSeconds.toFixed(3)} s of silence put in` +
                `; breaks at ${early.slice(0, 20).map((b) => `${b.at.toFixed(2)} s (${b.frames})`).join(', ')}`);
        } else check(heard.heardSeconds >= Math.min(playSeconds, 200) - 5 && heard.wrong === 0 && early.length === 0,
            `${options.fullSong ? 'the whole song' : `the first ${playSeconds} s`} of the live sound${throttled} ` +
            `have no break: ${heard.heardSeconds.toFixed(1)} s heard, ${early.length} breaks ` +
            `(${heard.insertedSeconds.toFixed(3)} s of silence put in), ${heard.wrong} frames unlike those sent` +
            (early.length ? `; breaks at ${early.slice(0, 20).map((b) => `${b.at.toFixed(2)} s (${b.frames})`).join(', ')}` : ''));
        if (heard.longTasks.length) console.log(`     tasks of 50 ms or more: ${heard.longTasks.slice(0, 30).join(', ')}`);
        const offsets = heard.offsets.filter((o) => o.at - heard.firstSentAt < playSeconds * 1000).map((o) => o.ms);
        const delays = await page.evaluate(() => window.qvxProbe.callbacks.map((c) => c.delayMs));
        // The picture drawn is the state of the moment heard: load only makes a
        // page draw less often, not draw a state older or newer than the moment
        // it draws at, so the median is held to a frame or two either way.
        const middle = percentile(offsets, 0.5);
        check(offsets.length >= 50 && middle >= -kFramePeriodMs && middle <= 2 * kFramePeriodMs,
            `each frame is drawn as its moment's sound is heard (a frame drawn, less when its moment was heard): ` +
            `p10 ${percentile(offsets, 0.1).toFixed(1)} ms, p50 ${middle.toFixed(1)} ms, ` +
            `p90 ${percentile(offsets, 0.9).toFixed(1)} ms over ${offsets.length} frames; the pictures drawn ` +
            `${percentile(delays, 0.5).toFixed(1)} ms behind the frame clock`);
        if (options.fullSong) {
            const end = await page.evaluate(() => ({
                status: document.getElementById('status').textContent,
                canvasShown: getComputedStyle(document.getElementById('canvas')).visibility !== 'hidden',
                startScreen: !document.getElementById('start-screen').hidden,
            }));
            const late = (Date.now() - beganAt) / 1000 - 2001 * kBufferMs / 1000;
            check(end.status === 'The end.' && !end.canvasShown && end.startScreen,
                `the song ends on the end screen over a cleared canvas, ${late.toFixed(1)} s after its length ` +
                `(the test's polling adds up to 1 s): ${JSON.stringify(end)}`);
            await page.screenshot({ path: path.join(options.out, `${options.browser}-end.png`) });
            return;
        }

        // The rest unthrottled: a throttled page may take longer to enter
        // fullscreen than the click's activation lasts.
        if (throttling) await throttling.send('Emulation.setCPUThrottlingRate', { rate: 1 });
        // After the listening: a picture, and fullscreen (which resizes the canvas).
        await page.screenshot({ path: path.join(options.out, `${options.browser}-live.png`) });
        // The button's label follows the state, however fullscreen is left.
        const label = () => page.evaluate(() => document.getElementById('fullscreen').textContent);
        // The label changes on the fullscreenchange event, which the browser
        // sends a little after the state itself has changed.
        const settled = (inside) => page.waitForFunction((want) =>
            (document.fullscreenElement !== null) === want &&
            document.getElementById('fullscreen').textContent === (want ? 'Leave fullscreen' : 'Fullscreen'),
        { timeout: 15000 }, inside).catch(() => {});
        await page.click('#fullscreen');
        await settled(true);
        const inside = await label();
        await page.evaluate(() => document.exitFullscreen().catch(() => {}));
        await settled(false);
        const outside = await label();
        check(inside === 'Leave fullscreen' && outside === 'Fullscreen',
            `the Fullscreen button's label follows the state: '${inside}' in it, '${outside}' out of it`);


        // A page without animation frames for 20 s, as a hidden tab may be:
        // the sound goes on, and once frames come again the picture is at the
        // moment due, without a fast-forward through the missed ones.
        await page.evaluate(() => {
            window.qvxProbe.held = true;
        });
        await sleep(20000);
        const releasedAt = await page.evaluate(() => {
            // What each callback draws shows in its WebGL calls.
            window.qvxProbe.countCalls();
            window.qvxProbe.counting = true;
            const at = performance.now();
            window.qvxProbe.release();
            return at;
        });
        await sleep(3000);
        const caughtUp = await page.evaluate((releasedAt, framePeriodMs) => {
            window.qvxProbe.counting = false;
            const start = Module.qvxFrameClockStart();
            const after = window.qvxProbe.callbacks.filter((c) => c.at >= releasedAt);
            // Frames due at the callback's end, on the clock of the sound heard,
            // that had not been drawn yet.
            const behind = after.map((c) => Math.floor((c.at + c.ms - c.delayMs - start) / framePeriodMs) - c.framesRun);
            const caught = behind.findIndex((b) => b <= 2);
            return { callbacks: after.length, framesRun: after.reduce((n, c) => n + c.frames, 0),
                catchUpCallbacks: caught, catchUpMs: caught < 0 ? NaN : after[caught].at + after[caught].ms - releasedAt,
                drewWhileBehind: after.slice(0, Math.max(caught, 0)).filter((c) => c.calls > 0).length,
                behindAfter: caught < 0 ? NaN : Math.max(...behind.slice(caught)),
                longestMs: Math.max(...after.map((c) => c.ms)) };
        }, releasedAt, kFramePeriodMs);
        check(caughtUp.catchUpCallbacks >= 0 && caughtUp.drewWhileBehind === 0 && caughtUp.behindAfter <= 2,
            `after 20 s without animation frames the missed frames' logic runs unseen, then the picture is at the ` +
            `moment due and keeps the clock: ${JSON.stringify(caughtUp)}`);
        const heardAfter = await judgeSound(page);
        const later = heardAfter.breaks.filter((b) => b.at >= playSeconds);
        console.log(`     after the first ${playSeconds} s, with the held-back stretch: ${later.length} breaks ` +
            `(${heardAfter.heardSeconds.toFixed(1)} s heard in all)`);

        // Closed before the end: the end screen stands on black, not on the last frame.
        await page.evaluate(() => Module.qvxClose());
        await page.waitForFunction(() => !document.getElementById('start-screen').hidden, { timeout: 10000 });
        const end = await page.evaluate(() => ({
            status: document.getElementById('status').textContent,
            button: document.getElementById('start').textContent,
            canvasShown: getComputedStyle(document.getElementById('canvas')).visibility !== 'hidden',
            fullscreenButton: !document.getElementById('fullscreen').hidden,
        }));
        await page.screenshot({ path: path.join(options.out, `${options.browser}-end.png`) });
        check(end.status === 'The end.' && end.button === 'Again' && !end.canvasShown && !end.fullscreenButton,
            `the end screen comes back over a cleared canvas: ${JSON.stringify(end)}`);
    } finally {
        await page.close();
    }
}

async function judgeSound(page) {
    return page.evaluate(async (framePeriodMs) => {
        window.qvxEar.node.port.postMessage('send');
        await new Promise((resolve) => setTimeout(resolve, 300));
        return window.qvxEar.judge(framePeriodMs);
    }, kFramePeriodMs);
}

// The title frames' animation-frame callbacks so far: how long they took, and
// how many frames were drawn in each whole second of the title (of 35.3 run).
async function titleFrames(page) {
    const all = await page.evaluate(() => window.qvxProbe.callbacks.map((c) => ({ at: c.at, ms: c.ms,
        title: ((c.sceneFlags >> 8) & 0xff) === 1, frames: c.frames })));
    const callbacks = all.filter((c) => c.title && c.frames >= 1).map((c) => c.ms);
    const seconds = new Map();
    for (const c of all) {
        const second = Math.floor(c.at / 1000);
        const counted = seconds.get(second) || { title: true, drawn: 0 };
        counted.title = counted.title && c.title;
        counted.drawn += c.frames >= 1 ? 1 : 0;
        seconds.set(second, counted);
    }
    const drawn = [...seconds.values()].filter((c) => c.title).map((c) => c.drawn);
    return `${callbacks.length} callbacks drew a frame, p50 ${percentile(callbacks, 0.5).toFixed(1)} ms, ` +
        `p95 ${percentile(callbacks, 0.95).toFixed(1)} ms, worst ${Math.max(...callbacks).toFixed(1)} ms; ` +
        `frames drawn in a second of the title: median ${percentile(drawn, 0.5)}, fewest ${Math.min(...drawn)} ` +
        `(${drawn.length} seconds)`;
}

// Title frames in the live page at 1280x720, unthrottled: the main thread's
// time in each animation-frame callback that drew a frame, and the WebGL calls of
// such a frame.
async function bench(openPage, chromium) {
    const page = await openPage('', { width: 1280, height: 720, before: pageInstruments });
    await page.waitForSelector('#start:not([disabled])', { timeout: 60000 });
    await page.click('#start');
    await page.waitForFunction(() => document.getElementById('start-screen').hidden, { timeout: 20000 });
    // WebGL calls counted for 3 s of the first title, then 17 s timed uncounted.
    await sleep(2000);
    await page.evaluate(() => {
        window.qvxProbe.countCalls();
        window.qvxProbe.counting = true;
    });
    await sleep(3000);
    await page.evaluate(() => {
        window.qvxProbe.counting = false;
    });
    await sleep(15000);
    const title = (c) => ((c.sceneFlags >> 8) & 0xff) === 1 && c.frames >= 1;
    const timing = await page.evaluate(() => window.qvxProbe.callbacks.filter((c) => c.calls < 0)
        .map((c) => ({ ms: c.ms, sceneFlags: c.sceneFlags, frames: c.frames })));
    const calls = await page.evaluate(() => window.qvxProbe.callbacks.filter((c) => c.calls >= 0)
        .map((c) => ({ calls: c.calls, sceneFlags: c.sceneFlags, frames: c.frames })));
    const titleTiming = timing.filter(title).map((c) => c.ms);
    const titleCalls = calls.filter(title).map((c) => c.calls);
    const titleCallbacks = timing.filter((c) => ((c.sceneFlags >> 8) & 0xff) === 1);
    const framesRun = titleCallbacks.reduce((n, c) => n + c.frames, 0);
    await page.close();
    console.log(`title frames at 1280x720 (${chromium ? 'Chromium, SwiftShader' : 'Firefox'}), 17 s timed: ` +
        `${titleTiming.length} animation-frame callbacks that drew a frame: p50 ${percentile(titleTiming, 0.5).toFixed(1)} ms, ` +
        `p95 ${percentile(titleTiming, 0.95).toFixed(1)} ms, worst ${Math.max(...titleTiming).toFixed(1)} ms; ` +
        `${titleCallbacks.length} title callbacks ran ${framesRun} frames`);
    console.log(`WebGL calls of a title frame: median ${percentile(titleCalls, 0.5)}, most ${Math.max(...titleCalls)} ` +
        `(${titleCalls.length} frames counted)`);
}

main().catch((error) => {
    console.error(`web_test: ${error.stack || error}`);
    process.exit(1);
});
