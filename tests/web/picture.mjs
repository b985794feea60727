// What the tests judge a screenshot by: the colours the program draws, how
// many pixels of each, and the picture it draws at given angles, worked out
// here from the scene alone (a unit cube seen from 3 units away with a 45°
// vertical field of view, turned by xrot about X after yrot about Y), so that
// a picture can be matched to the angles it was drawn at.
export const background = [237, 237, 237];
export const red = [255, 0, 0], green = [0, 255, 0], blue = [0, 0, 255];
export const faceColours = [red, green, blue];
export const same = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];

// The spin's steps, in degrees per idle call, and the angles after n calls
// from the angles `from` (the start, unless a drag has turned the cube).
const xStep = 0.3, yStep = 0.4;
const anglesAt = (n, from = { xrot: 0, yrot: 0 }) =>
    ({ xrot: (from.xrot + n * xStep) % 360, yrot: (from.yrot + n * yStep) % 360 });

// How many pixels of the shot have each colour, and how many have none of
// the scene's: {background, red, green, blue, other}.
export function census(shot) {
    const counts = { background: 0, red: 0, green: 0, blue: 0, other: 0 };
    for (let y = 0; y < shot.height; ++y) {
        for (let x = 0; x < shot.width; ++x) {
            counts[name(shot.at(x, y))] += 1;
        }
    }
    return counts;
}

function name(pixel) {
    if (same(pixel, background)) return 'background';
    if (same(pixel, red)) return 'red';
    if (same(pixel, green)) return 'green';
    if (same(pixel, blue)) return 'blue';
    return 'other';
}

// A part of a shot.
export function crop(shot, { x, y, width, height }) {
    if (x + width > shot.width || y + height > shot.height) throw new Error(`no ${width} x ${height} at (${x}, ${y}) in a shot of ${shot.width} x ${shot.height}`);
    return { width, height, png: shot.png, at: (px, py) => shot.at(x + px, y + py) };
}

// The centre of the cube's pixels, in the shot's pixels.
export function cubeCentre(shot) {
    let n = 0, sx = 0, sy = 0;
    for (let y = 0; y < shot.height; ++y) {
        for (let x = 0; x < shot.width; ++x) {
            const p = shot.at(x, y);
            if (!same(p, background)) {
                n += 1;
                sx += x;
                sy += y;
            }
        }
    }
    return { x: sx / n, y: sy / n, pixels: n };
}

// How many aligned `size` x `size` blocks hold more than one colour: none in
// a picture drawn at 1 / size of the resolution and scaled up by size.
export function mixedBlocks(shot, size = 2) {
    let n = 0;
    for (let y = 0; y + size <= shot.height; y += size) {
        for (let x = 0; x + size <= shot.width; x += size) {
            const p = shot.at(x, y);
            let mixed = false;
            for (let dy = 0; dy < size && !mixed; ++dy) {
                for (let dx = 0; dx < size && !mixed; ++dx) mixed = !same(p, shot.at(x + dx, y + dy));
            }
            n += mixed ? 1 : 0;
        }
    }
    return n;
}

function rotateX([x, y, z], degrees) {
    const a = (degrees * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
    return [x, c * y - s * z, s * y + c * z];
}

function rotateY([x, y, z], degrees) {
    const a = (degrees * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
    return [c * x + s * z, y, -s * x + c * z];
}

// The colour the program draws at pixel (px, py) of a width x height drawing
// area (y down) with the cube at these angles: the face a ray from the eye
// through the pixel's centre meets first.
export function drawnColour(px, py, width, height, { xrot, yrot }) {
    const f = 1 / Math.tan((22.5 * Math.PI) / 180);
    const ndcX = ((px + 0.5) / width) * 2 - 1, ndcY = 1 - ((py + 0.5) / height) * 2;
    // Into the cube's own space: undo the rotations, the Y one last.
    const toCube = (v) => rotateY(rotateX(v, -xrot), -yrot);
    const origin = toCube([0, 0, 3]);
    const direction = toCube([(ndcX * width) / height / f, ndcY / f, -1]);
    let near = -Infinity, far = Infinity, axis = -1;
    for (let i = 0; i < 3; ++i) {
        if (direction[i] === 0) {
            if (Math.abs(origin[i]) > 0.5) return background;
            continue;
        }
        let t0 = (-0.5 - origin[i]) / direction[i], t1 = (0.5 - origin[i]) / direction[i];
        if (t0 > t1) [t0, t1] = [t1, t0];
        if (t0 > near) {
            near = t0;
            axis = i;
        }
        far = Math.min(far, t1);
    }
    if (near > far || far < 0) return background;
    return [green, blue, red][axis];  // left and right, top and bottom, front and back
}

// The share of sampled pixels (a grid of about `samples` points) where the
// shot differs from the picture drawn at `angles`.
export function mismatch(shot, angles, samples = 4000) {
    const step = Math.max(1, Math.floor(Math.sqrt((shot.width * shot.height) / samples)));
    let n = 0, differ = 0;
    for (let y = step >> 1; y < shot.height; y += step) {
        for (let x = step >> 1; x < shot.width; x += step) {
            n += 1;
            if (!same(shot.at(x, y), drawnColour(x, y, shot.width, shot.height, angles))) differ += 1;
        }
    }
    return differ / n;
}

// The angles the spin alone has reached after n idle calls (from the angles
// `from`, if given), for the n whose
// picture matches the shot best: {xrot, yrot, n, mismatch}. The angles repeat
// after 3600 calls. A coarse look at every n, then a close one around the
// best few, then a fine one around the best: near face on, a few steps
// apart move only a thin band of edge pixels, which the close look's grid
// (every 15th pixel of a 1000 x 1000 shot) can miss, and a drag judged from
// a start some steps off fails.
export function spinAngles(shot, from) {
    const coarse = [];
    for (let n = 0; n < 3600; ++n) coarse.push({ n, share: mismatch(shot, anglesAt(n, from), 400) });
    coarse.sort((a, b) => a.share - b.share);
    let best = { mismatch: Infinity };
    const looked = new Set();
    for (const { n: near } of coarse.slice(0, 20)) {
        for (let n = near - 10; n <= near + 10; ++n) {
            const at = (n + 3600) % 3600;
            if (looked.has(at)) continue;
            looked.add(at);
            const share = mismatch(shot, anglesAt(at, from));
            if (share < best.mismatch) best = { ...anglesAt(at, from), n: at, mismatch: share };
        }
    }
    const samples = Math.min(shot.width * shot.height, 100000);
    let fine = { mismatch: Infinity };
    for (let n = best.n - 8; n <= best.n + 8; ++n) {
        const at = (n + 3600) % 3600;
        const share = mismatch(shot, anglesAt(at, from), samples);
        if (share < fine.mismatch) fine = { ...anglesAt(at, from), n: at, mismatch: share };
    }
    return fine;
}

// Of the numbers of idle calls from `first` to `last`, the one whose picture
// matches the shot best on every pixel: {n, mismatch}. One step moves some
// hundreds of the cube's edge pixels, so consecutive steps are told apart.
export function spinStep(shot, first, last) {
    let best = { mismatch: Infinity };
    for (let n = first; n <= last; ++n) {
        const share = mismatch(shot, anglesAt(n), shot.width * shot.height);
        if (share < best.mismatch) best = { n, mismatch: share };
    }
    return best;
}

// The idle calls between consecutive frames of `shots`, the first placed
// anywhere on the spin: [steps between the first and second, ...].
export function stepsBetween(shots) {
    const start = spinAngles(shots[0]).n;
    let n = spinStep(shots[0], start - 3, start + 3).n;
    const steps = [];
    for (const shot of shots.slice(1)) {
        const next = spinStep(shot, n, n + 8).n;
        steps.push(next - n);
        n = next;
    }
    return steps;
}
