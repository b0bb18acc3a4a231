// What a caption window's capture shows: its caption box and the caption's text inside it.

// The caption box of a caption window as the X display shows it: what is drawn on the see-through window (which
// reads back black), less a margin that skips its rounded corners.
export function captionBox(shot) {
  let left = shot.width;
  let top = shot.height;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < shot.height; y += 1) {
    for (let x = 0; x < shot.width; x += 1) {
      const i = (y * shot.width + x) * 3;
      if (shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2] === 0) continue;
      left = Math.min(left, x);
      top = Math.min(top, y);
      right = Math.max(right, x);
      bottom = Math.max(bottom, y);
    }
  }
  const inset = 16;
  return right < 0 ? undefined : { left: left + inset, top: top + inset, right: right - inset, bottom: bottom - inset };
}

// Pixels of the capture inside the box that are drawn dark on its light ground: the caption's text.
export function textPixels(shot, box) {
  let count = 0;
  for (let y = box.top; y <= box.bottom; y += 1) {
    for (let x = box.left; x <= box.right; x += 1) {
      const i = (y * shot.width + x) * 3;
      if (shot.rgb[i] + shot.rgb[i + 1] + shot.rgb[i + 2] < 150) count += 1;
    }
  }
  return count;
}
