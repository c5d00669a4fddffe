// The page's program thread: the program itself on the live clock, its sound's
// refills and every frame's logic interleaved by the frame clock as on one
// thread, away from the page's thread, whose drawing, WebGL calls and own
// stops so never hold a refill back. It talks with the sound player directly,
// over the port the page hands it at the start (buffers out, reports in), and
// hands the page the state of each frame to draw.
'use strict';

// The port to and from the player; the timer of the next due frame; whether
// the page is told of every buffer and refill (the browser test's ear).
let player = null;
let timer = 0;
let listened = false;

// A call into the program that may end it: its exit unwinds back to here.
function call(run) {
    try {
        return run();
    } catch (e) {
        if (e !== 'unwind') throw e;
        return undefined;
    }
}

// Waiting messages and due frames now, then asleep until the next frame is due.
function wake() {
    clearTimeout(timer);
    timer = 0;
    const wait = call(() => Module._qvxProgramPump());
    if (wait !== undefined && wait >= 0) timer = setTimeout(wake, wait);
}

function onPlayerMessage(event) {
    if (event.data.finished === undefined) return;
    const begin = performance.now();
    call(() => Module._qvxSoundFinished(event.data.finished));
    if (listened) {
        postMessage({ refillMs: performance.now() - begin, report: event.data.finished,
            at: performance.timeOrigin + begin });
    }
    wake();
}

self.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onRuntimeInitialized: () => postMessage({ ready: true }),
    // The WebAssembly could not be fetched or compiled.
    onAbort: (what) => postMessage({ failed: String(what) }),
    qvxProgramEnded: (exitStatus) => {
        clearTimeout(timer);
        timer = 0;
        postMessage({ ended: exitStatus });
    },
    qvxProgramFailed: (why) => postMessage({ stopReason: why }),
    qvxFrameReady: (state, index) => postMessage({ frame: state, index: index }, [state.buffer]),
    // The program's sound device: every buffer to the player, which keeps it.
    qvxSound: {
        write(number, samples) {
            const copy = new Int16Array(samples);
            if (listened) {
                const heard = copy.slice();
                postMessage({ wrote: number, samples: heard }, [heard.buffer]);
            }
            player.postMessage({ number: number, samples: copy }, [copy.buffer]);
        },
        reset() {
            player.postMessage({ reset: true });
        },
    },
};

self.onmessage = (event) => {
    const m = event.data;
    if (m.start) {
        player = m.port;
        player.onmessage = onPlayerMessage;
        listened = m.listened;
        call(() => Module._qvxStartProgram(m.width, m.height));
        // The frame clock's start, on a clock that the page's thread shares.
        postMessage({ started: performance.timeOrigin + Module._qvxFrameClockStart() });
        wake();
    } else if (m.close) {
        call(() => Module._qvxClose());
        wake();
    }
};

importScripts('quorvanthelix.js');
