// The browser test's program thread that stalls: the page's own, which every
// five seconds, on a report of the player, holds on for the milliseconds given
// in its address (?ms=) before it refills, as a thread that the browser or the
// machine stops for that long. How much of a stall the player's lead outlasts.
importScripts('program-worker.js');
const stallMs = Number(new URLSearchParams(self.location.search).get('ms')) || 0;
const pageMessage = self.onmessage;
self.onmessage = (event) => {
    pageMessage(event);
    if (!event.data.start) return;
    const port = event.data.port;
    const refill = port.onmessage;
    let next = performance.now() + 5000;
    port.onmessage = (report) => {
        if (report.data.finished !== undefined && performance.now() >= next) {
            next += 5000;
            const until = performance.now() + stallMs;
            while (performance.now() < until) { /* stalled */ }
        }
        refill(report);
    };
};
