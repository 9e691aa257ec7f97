// Counts down to the client's next attempt on its error page. The paragraph carries the seconds left
// when the page was made and its two texts; the client makes the attempt itself, this only tells
// the user when.
'use strict';
{
  const line = document.getElementById('next-attempt');
  const seconds = Number(line ? line.dataset.seconds : NaN);
  if (line && Number.isFinite(seconds)) {
    const end = performance.now() + seconds * 1000;
    const tick = () => {
      const remaining = end - performance.now();
      const left = Math.max(0, Math.ceil(remaining / 1000));
      const time = `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`;
      line.textContent = left > 0 ? line.dataset.later.replace('{time}', time) : line.dataset.now;
      // Wakes up when the shown second changes, not more often.
      if (left > 0) setTimeout(tick, remaining - (left - 1) * 1000 + 5);
    };
    tick();
  }
}
