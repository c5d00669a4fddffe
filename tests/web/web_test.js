// The page in headless Chromium, served from 127.0.0.1: the engine compiled to
// WebAssembly gives the native render's bytes; pictures at known moments of the
// scene script on the virtual clock; the live page starts after a click; no
// console error and no request to any other address on the way.
//
// usage: node web_test.js --page DIR --render QUORVANTHELIX-RENDER --fixture SONG.qvxs
//                         --npm DIR --out DIR [--stills QUORVANTHELIX-STILLS] [--full-song]
// playwright-core is installed by `npm ci` into the --npm folder from the
// package.json and package-lock.json beside this file. Exit status 0 when every
// check passes, 77 when it cannot run here (no page built, no Chromium, no
// npm), 1 otherwise. With --stills the figure frame is also compared with the
// same frame drawn by Mesa offscreen. --full-song also times the whole song.
'use strict';

const { execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

const kSkip = 77;
const kBufferBytes = 20000;
const kBufferMs = (5000 / 44100) * 1000;
const kFramePeriodMs = 28.3125;

function parseArguments(argv) {
    const options = { fullSong: false };
    for (let i = 2; i < argv.length; ++i) {
        const name = argv[i];
        if (name === '--full-song') {
            options.fullSong = true;
            continue;
        }
        const key = { '--page': 'page', '--render': 'render', '--fixture': 'fixture', '--npm': 'npm', '--out': 'out',
            '--stills': 'stills' }[name];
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

// playwright-core as package-lock.json pins it, installed once into the folder.
function installPlaywright(folder) {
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

// The page's folder, and the fixture song under /fixtures/.
function serve(pageDir, fixture) {
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://127.0.0.1');
        let file = null;
        if (url.pathname === '/fixtures/' + path.basename(fixture)) {
            file = fixture;
        } else {
            const name = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
            if (!name.includes('/') && !name.startsWith('.')) file = path.join(pageDir, name);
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

async function main() {
    const options = parseArguments(process.argv);
    if (!options.page || !fs.existsSync(path.join(options.page, 'quorvanthelix.wasm'))) {
        skip(`no page built in '${options.page}' (make web; QVX_WEB_DIR)`);
    }
    // Chromium from PATH, or the one CHROMIUM names.
    const executablePath = process.env.CHROMIUM || onPath(['chromium', 'chromium-browser', 'google-chrome']);
    if (!executablePath || !executable(executablePath)) skip('no Chromium on PATH (or CHROMIUM)');
    installPlaywright(path.resolve(options.npm));
    const { chromium } = require(path.join(path.resolve(options.npm), 'node_modules', 'playwright-core'));
    fs.mkdirSync(options.out, { recursive: true });

    const server = await serve(options.page, options.fixture);
    const origin = `http://127.0.0.1:${server.address().port}`;
    const browser = await chromium.launch({
        executablePath,
        headless: true,
        args: [
            '--use-gl=angle',
            '--use-angle=swiftshader',
            '--enable-unsafe-swiftshader',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--no-first-run',
        ],
    });
    const consoleErrors = [];
    const foreignRequests = [];
    async function openPage(query) {
        const page = await browser.newPage({ viewport: { width: 960, height: 540 } });
        page.on('console', (message) => {
            if (message.type() === 'error') consoleErrors.push(`${query}: ${message.text()}`);
        });
        page.on('pageerror', (error) => consoleErrors.push(`${query}: ${error.message}`));
        page.on('request', (request) => {
            if (!request.url().startsWith(origin + '/')) foreignRequests.push(request.url());
        });
        await page.goto(`${origin}/${query}`);
        return page;
    }
    async function testPage() {
        const page = await openPage('?test');
        await page.waitForFunction(() => window.qvxTestApi !== undefined, null, { timeout: 60000 });
        return page;
    }

    try {
        // The engine's bytes against the native render's, computed now from the
        // same sources.
        const fixtureUrl = '/fixtures/' + path.basename(options.fixture);
        const cases = [
            { what: 'built-in song, first 400 buffers', url: null, buffers: 400, native: ['--frames', String(400 * 5000)] },
            { what: 'feature-tour fixture, whole song', url: fixtureUrl, buffers: 0, native: ['--song', options.fixture] },
        ];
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
            const web = await page.evaluate(({ url, buffers }) => window.qvxTestApi.render(url, buffers), c);
            await page.close();
            const native = nativeSha256(options.render, c.native, options.out, 'native.wav');
            check(web.buffers === native.buffers && web.sha256 === native.sha256,
                `${c.what}: ${web.buffers} buffers, sha256 ${web.sha256} (native ${native.buffers}, ${native.sha256})`);
            const seconds = (web.buffers * kBufferMs) / 1000;
            console.log(`     ${seconds.toFixed(1)} s of sound in ${(web.milliseconds / 1000).toFixed(2)} s: ` +
                `${(seconds * 1000 / web.milliseconds).toFixed(1)} times real time`);
        }
        if (options.fullSong) {
            const page = await testPage();
            const web = await page.evaluate(() => window.qvxTestApi.render(null, 0));
            await page.close();
            const native = nativeSha256(options.render, [], options.out, 'native.wav');
            check(web.buffers === native.buffers && web.sha256 === native.sha256,
                `built-in song, whole: sha256 ${web.sha256} (native ${native.buffers}, ${native.sha256})`);
            const seconds = (web.buffers * kBufferMs) / 1000;
            console.log(`built-in song, whole: ${web.buffers} buffers, ${seconds.toFixed(1)} s of sound in ` +
                `${(web.milliseconds / 1000).toFixed(2)} s: ${(seconds * 1000 / web.milliseconds).toFixed(1)} times real time`);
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
            await page.screenshot({ path: path.join(options.out, `${name}.png`) });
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

        // The page itself: the start button, then sound and pictures on the live clock.
        const page = await openPage('');
        await page.waitForSelector('#start:not([disabled])', { timeout: 60000 });
        await page.click('#start');
        await page.waitForFunction(() => document.getElementById('start-screen').hidden, null, { timeout: 20000 });
        const titleMs = found.title ? found.title.ms : 4000;
        await page.waitForTimeout(titleMs + 1500);
        const live = await page.evaluate(() => ({
            sceneFlags: Module._qvxSceneFlags(),
            sceneFrame: Module._qvxSceneFrame(),
            contextState: Module.qvxSound ? Module.qvxSound.context.state : 'none',
            canvas: [document.getElementById('canvas').width, document.getElementById('canvas').height],
        }));
        await page.screenshot({ path: path.join(options.out, 'live.png') });
        await page.close();
        check(live.contextState === 'running' && ((live.sceneFlags >> 8) & 0xff) === 1 && live.sceneFrame > 0 &&
            live.canvas[0] === 960 && live.canvas[1] === 540,
            `the live page after a click plays on: ${JSON.stringify(live)}`);

        check(consoleErrors.length === 0, `no console error${consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''}`);
        check(foreignRequests.length === 0,
            `no request to another address${foreignRequests.length ? ': ' + foreignRequests.join(' ') : ''}`);
    } finally {
        await browser.close();
        server.close();
    }
    console.log(`${checks - failures.length} passed, ${failures.length} failed`);
    process.exit(failures.length === 0 ? 0 : 1);
}

main().catch((error) => {
    console.error(`web_test: ${error.stack || error}`);
    process.exit(1);
});
