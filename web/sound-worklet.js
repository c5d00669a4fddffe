// The page's sound device: plays the 16-bit stereo buffers it is sent whole and
// in order, silence while it has none, and reports each buffer once its last
// frame has gone out.
class BufferPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.position = 0;  // frames of the oldest buffer already played
        this.port.onmessage = (event) => {
            if (event.data.reset) {
                this.queue = [];
                this.position = 0;
            } else {
                this.queue.push(event.data);
            }
        };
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
            left[i] = samples[2 * this.position] / 32768;
            right[i] = samples[2 * this.position + 1] / 32768;
            if (2 * ++this.position >= samples.length) {
                this.queue.shift();
                this.position = 0;
                this.port.postMessage({ finished: playing.number });
            }
        }
        return true;
    }
}

registerProcessor('qvx-buffer-player', BufferPlayer);
