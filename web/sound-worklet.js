// The page's sound device: plays the 16-bit stereo buffers it is sent whole and
// in order, silence while it has none, and reports each buffer as taken once
// only its last frames are left to play. The buffers come from the program's
// thread, and the reports go back to it, over the port the page hands over
// ({program}); the page itself only asks for the last frames to be played out.
//
// A buffer is reported when no more than kLeadFrames of it are left, as a
// sound card's driver takes a buffer a little ahead of playing its end: the
// program's refill then has this much more than one buffer's length before
// the player runs dry, and the pictures, which step on each report, run that
// much ahead of what is heard.
const kLeadFrames = 2500;

class BufferPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.position = 0;  // frames of the oldest buffer already played
        this.reported = false;  // whether the oldest buffer has been reported
        this.draining = false;  // the page waits for the last frames to go out
        this.program = null;  // the port to and from the program's thread
        const receive = (event) => {
            if (event.data.program) {
                this.program = event.data.program;
                this.program.onmessage = receive;
            } else if (event.data.reset) {
                // What was reported belongs to the program again, and its
                // last frames play out; the rest is dropped.
                this.queue = this.reported ? this.queue.slice(0, 1) : [];
                if (!this.reported) this.position = 0;
            } else if (event.data.drain) {
                this.draining = true;
            } else {
                this.queue.push(event.data);
            }
        };
        this.port.onmessage = receive;
    }

    process(inputs, outputs) {
        const left = outputs[0][0];
        const right = outputs[0][1] || left;
        for (let i = 0; i < left.length; ++i) {
            const playing = this.queue[0];
            if (playing === undefined) {
                left[i] = 0;
                right[i] = 0;
                continue;
            }
            const samples = playing.samples;
            if (!this.reported && samples.length / 2 - this.position <= kLeadFrames) {
                this.reported = true;
                (this.program || this.port).postMessage({ finished: playing.number });
            }
            left[i] = samples[2 * this.position] / 32768;
            right[i] = samples[2 * this.position + 1] / 32768;
            if (2 * ++this.position >= samples.length) {
                this.queue.shift();
                this.position = 0;
                this.reported = false;
            }
        }
        if (this.draining && this.queue.length === 0) {
            this.draining = false;
            this.port.postMessage({ drained: true });
        }
        return true;
    }
}

registerProcessor('qvx-buffer-player', BufferPlayer);
