// The browser test's program thread that stops: the page's own, which throws
// two seconds after the program has started, as a program thread that fails.
importScripts('program-worker.js');
const pageMessage = self.onmessage;
self.onmessage = (event) => {
    pageMessage(event);
    if (event.data.start) {
        setTimeout(() => {
            throw new Error('stopped by the browser test');
        }, 2000);
    }
};
