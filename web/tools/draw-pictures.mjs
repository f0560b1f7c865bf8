// Draws the page's pictures from code: SVG scenes rasterised with rsvg-convert and, for
// the photos, re-encoded as JPEG with ImageMagick. The results are committed under
// public/assets, so a normal build needs neither tool.
// The page's icon is not drawn here: it is the launcher's one icon, drawn with the window and
// bundle icons by config/icons/draw_icons.py.
//   node tools/draw-pictures.mjs        (needs rsvg-convert and /usr/bin/convert)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'assets');
const convert = process.env.IMAGEMAGICK_CONVERT || '/usr/bin/convert';

function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Smooth value noise over a wrapping lattice, summed over octaves.
function makeNoise(seed, period) {
  const random = seededRandom(seed);
  const lattice = Array.from({ length: period * period }, random);
  const at = (x, y) => lattice[((y % period) + period) % period * period + (((x % period) + period) % period)];
  const smooth = (t) => t * t * (3 - 2 * t);
  const value = (x, y) => {
    const x0 = Math.floor(x);
    const y0 = Math.floor(y);
    const fx = smooth(x - x0);
    const fy = smooth(y - y0);
    const top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
  };
  return (x, y) => {
    let sum = 0;
    let amplitude = 0.55;
    let frequency = 1;
    for (let octave = 0; octave < 5; octave += 1) {
      sum += value(x * frequency, y * frequency) * amplitude;
      amplitude *= 0.5;
      frequency *= 2;
    }
    return sum;
  };
}

// A made-up planet: land where the noise rises above a level, thinned towards the poles.
function landMask(columns, rows, seed) {
  const noise = makeNoise(seed, 16);
  const cells = [];
  for (let row = 0; row < rows; row += 1) {
    const latitude = (row / (rows - 1)) * 2 - 1;
    for (let column = 0; column < columns; column += 1) {
      const n = noise((column / columns) * 6, (row / rows) * 3.2);
      const polar = Math.abs(latitude) > 0.82 ? 0.2 : Math.abs(latitude) * 0.12;
      cells.push(n - polar > 0.55);
    }
  }
  return (column, row) => cells[row * columns + column];
}

function dotMap({ x, y, width, height, spacing, seed, colour, radius }) {
  const columns = Math.floor(width / spacing);
  const rows = Math.floor(height / spacing);
  const land = landMask(columns, rows, seed);
  const dots = [];
  for (let row = 0; row < rows; row += 1) {
    for (let column = 0; column < columns; column += 1) {
      if (!land(column, row)) continue;
      const cx = (x + column * spacing + spacing / 2).toFixed(1);
      const cy = (y + row * spacing + spacing / 2).toFixed(1);
      dots.push(`<circle cx="${cx}" cy="${cy}" r="${radius}"/>`);
    }
  }
  return `<g fill="${colour}">${dots.join('')}</g>`;
}

function gridLines({ x, y, width, height, step, colour, strokeWidth }) {
  const lines = [];
  for (let gx = x; gx <= x + width + 0.1; gx += step) lines.push(`M${gx} ${y}V${y + height}`);
  for (let gy = y; gy <= y + height + 0.1; gy += step) lines.push(`M${x} ${gy}H${x + width}`);
  return `<path d="${lines.join('')}" stroke="${colour}" stroke-width="${strokeWidth}" fill="none"/>`;
}

function scratches(random, count, box, colour) {
  const marks = [];
  for (let i = 0; i < count; i += 1) {
    const sx = box.x + random() * box.width;
    const sy = box.y + random() * box.height;
    const length = 8 + random() * 70;
    const angle = random() * Math.PI;
    const ex = sx + Math.cos(angle) * length;
    const ey = sy + Math.sin(angle) * length;
    const opacity = (0.05 + random() * 0.18).toFixed(2);
    marks.push(
      `<path d="M${sx.toFixed(1)} ${sy.toFixed(1)}L${ex.toFixed(1)} ${ey.toFixed(1)}" stroke="${colour}" stroke-opacity="${opacity}" stroke-width="${(0.5 + random()).toFixed(1)}"/>`,
    );
  }
  return marks.join('');
}

function screw(cx, cy, r, random) {
  const angle = random() * 180;
  return `<g transform="translate(${cx} ${cy})">
    <circle r="${r}" fill="url(#screwFace)" stroke="#1a1c1a" stroke-width="1.5"/>
    <path d="M${-r * 0.65} 0H${r * 0.65}" stroke="#202220" stroke-width="${r * 0.28}" transform="rotate(${angle.toFixed(0)})"/>
  </g>`;
}

function mapScreen({ x, y, width, height, seed, random }) {
  const markers = [];
  for (let i = 0; i < 5; i += 1) {
    const mx = x + width * (0.12 + random() * 0.76);
    const my = y + height * (0.18 + random() * 0.64);
    const gold = i % 2 === 0;
    markers.push(`<g stroke="${gold ? '#e2c469' : '#ff7a5c'}" fill="none" stroke-width="2" opacity="0.9">
      <circle cx="${mx.toFixed(0)}" cy="${my.toFixed(0)}" r="11"/>
      <circle cx="${mx.toFixed(0)}" cy="${my.toFixed(0)}" r="3" fill="${gold ? '#e2c469' : '#ff7a5c'}"/>
      <path d="M${(mx - 20).toFixed(0)} ${my.toFixed(0)}h9M${(mx + 11).toFixed(0)} ${my.toFixed(0)}h9M${mx.toFixed(0)} ${(my - 20).toFixed(0)}v9M${mx.toFixed(0)} ${(my + 11).toFixed(0)}v9"/>
    </g>`);
  }
  const route = Array.from({ length: 5 }, () => [
    x + width * (0.1 + random() * 0.8),
    y + height * (0.2 + random() * 0.6),
  ]);
  return `
    <rect x="${x}" y="${y}" width="${width}" height="${height}" fill="url(#screenGlow)"/>
    ${gridLines({ x, y, width, height, step: width / 24, colour: '#3f8f4a', strokeWidth: 0.6 })}
    ${gridLines({ x, y, width, height, step: width / 6, colour: '#5fc46a', strokeWidth: 1.3 })}
    <g filter="url(#glow)">
      ${dotMap({ x, y, width, height, spacing: width / 72, seed, colour: '#7ee08a', radius: (width / 72) * 0.34 })}
    </g>
    <path d="M${route.map(([px, py]) => `${px.toFixed(0)} ${py.toFixed(0)}`).join('L')}" stroke="#e2c469" stroke-width="2" stroke-dasharray="8 6" fill="none" opacity="0.7"/>
    ${markers.join('')}
    <rect x="${x}" y="${y}" width="${width}" height="${height}" fill="url(#scanLines)" opacity="0.35"/>
    <rect x="${x}" y="${y}" width="${width}" height="${height}" fill="url(#screenVignette)"/>`;
}

const sharedDefs = `
  <radialGradient id="screenGlow" cx="50%" cy="45%" r="75%">
    <stop offset="0" stop-color="#123a1a"/><stop offset="0.7" stop-color="#0a2211"/><stop offset="1" stop-color="#04100a"/>
  </radialGradient>
  <radialGradient id="screenVignette" cx="50%" cy="50%" r="72%">
    <stop offset="0.55" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity="0.75"/>
  </radialGradient>
  <pattern id="scanLines" width="4" height="4" patternUnits="userSpaceOnUse">
    <rect width="4" height="2" fill="#000"/>
  </pattern>
  <filter id="glow" x="-5%" y="-5%" width="110%" height="110%">
    <feGaussianBlur stdDeviation="2.2" result="blur"/>
    <feMerge><feMergeNode in="blur"/><feMergeNode in="SourceGraphic"/></feMerge>
  </filter>
  <radialGradient id="screwFace" cx="35%" cy="35%" r="70%">
    <stop offset="0" stop-color="#c9cbc4"/><stop offset="1" stop-color="#4b4e48"/>
  </radialGradient>
  <filter id="grain" x="0" y="0" width="100%" height="100%">
    <feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="2" seed="7" result="noise"/>
    <feColorMatrix type="saturate" values="0"/>
    <feComponentTransfer><feFuncA type="linear" slope="0.22"/></feComponentTransfer>
    <feComposite in2="SourceGraphic" operator="in"/>
  </filter>
  <filter id="wear" x="0" y="0" width="100%" height="100%">
    <feTurbulence type="fractalNoise" baseFrequency="0.012" numOctaves="4" seed="3"/>
    <feColorMatrix type="matrix" values="0 0 0 0 0.22  0 0 0 0 0.16  0 0 0 0 0.08  0 0 0 -2.4 1.35"/>
    <feComposite in2="SourceGraphic" operator="in"/>
  </filter>`;

function tacticalMap() {
  const random = seededRandom(41);
  const size = 1024;
  const frame = 64;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">
  <defs>${sharedDefs}
    <linearGradient id="steel" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#8d928c"/><stop offset="0.35" stop-color="#565b56"/>
      <stop offset="0.6" stop-color="#7a7f79"/><stop offset="1" stop-color="#3a3e3a"/>
    </linearGradient>
    <linearGradient id="bevel" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#000" stop-opacity="0.6"/><stop offset="1" stop-color="#fff" stop-opacity="0.15"/>
    </linearGradient>
  </defs>
  <rect width="${size}" height="${size}" fill="url(#steel)"/>
  <rect width="${size}" height="${size}" fill="#000" filter="url(#grain)"/>
  ${scratches(random, 160, { x: 0, y: 0, width: size, height: size }, '#e8ebe4')}
  <rect x="${frame - 10}" y="${frame - 10}" width="${size - 2 * frame + 20}" height="${size - 2 * frame + 20}" rx="6" fill="url(#bevel)"/>
  <rect x="${frame - 3}" y="${frame - 3}" width="${size - 2 * frame + 6}" height="${size - 2 * frame + 6}" fill="#0b0f0b"/>
  ${mapScreen({ x: frame, y: frame, width: size - 2 * frame, height: size - 2 * frame, seed: 1207, random })}
  ${[
    [28, 28],
    [size - 28, 28],
    [28, size - 28],
    [size - 28, size - 28],
    [size / 2, 28],
    [size / 2, size - 28],
    [28, size / 2],
    [size - 28, size / 2],
  ]
    .map(([cx, cy]) => screw(cx, cy, 11, random))
    .join('')}
</svg>`;
}

function knob(cx, cy, r, random) {
  const angle = -130 + random() * 260;
  return `<g transform="translate(${cx} ${cy})">
    <circle r="${r + 10}" fill="#1c2114" stroke="#0b0d08" stroke-width="2"/>
    ${Array.from({ length: 9 }, (_, i) => {
      const a = ((-130 + i * 32.5) * Math.PI) / 180;
      return `<path d="M${(Math.sin(a) * (r + 4)).toFixed(1)} ${(-Math.cos(a) * (r + 4)).toFixed(1)}L${(Math.sin(a) * (r + 9)).toFixed(1)} ${(-Math.cos(a) * (r + 9)).toFixed(1)}" stroke="#c9c6a8" stroke-width="2" opacity="0.6"/>`;
    }).join('')}
    <circle r="${r}" fill="url(#knobFace)" stroke="#090a07" stroke-width="2"/>
    <path d="M0 ${-r * 0.2}V${-r * 0.9}" stroke="#e9e4c8" stroke-width="4" stroke-linecap="round" transform="rotate(${angle.toFixed(0)})"/>
  </g>`;
}

function lamp(cx, cy, colour, lit) {
  return `<g transform="translate(${cx} ${cy})">
    <circle r="13" fill="#15180f" stroke="#07080a" stroke-width="2"/>
    <circle r="8" fill="${colour}" opacity="${lit ? 1 : 0.25}"/>
    ${lit ? `<circle r="14" fill="${colour}" opacity="0.25" filter="url(#glow)"/>` : ''}
    <circle cx="-3" cy="-3" r="2.5" fill="#fff" opacity="0.5"/>
  </g>`;
}

function toggleSwitch(cx, cy, up) {
  return `<g transform="translate(${cx} ${cy})">
    <rect x="-16" y="-26" width="32" height="52" rx="4" fill="#2b301f" stroke="#0b0d08" stroke-width="2"/>
    <circle r="9" fill="url(#screwFace)"/>
    <path d="M0 0L0 ${up ? -30 : 30}" stroke="#b7b9b0" stroke-width="7" stroke-linecap="round"/>
  </g>`;
}

function fieldConsole() {
  const random = seededRandom(77);
  const size = 1024;
  const screen = { x: 132, y: 150, width: 760, height: 500 };
  const stencil = 'font-family="DejaVu Sans Condensed, Liberation Sans Narrow, sans-serif" font-weight="bold"';
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">
  <defs>${sharedDefs}
    <linearGradient id="panel" x1="0" y1="0" x2="0.3" y2="1">
      <stop offset="0" stop-color="#4b5230"/><stop offset="0.5" stop-color="#3a4025"/><stop offset="1" stop-color="#262b18"/>
    </linearGradient>
    <radialGradient id="knobFace" cx="35%" cy="30%" r="80%">
      <stop offset="0" stop-color="#4a4d44"/><stop offset="1" stop-color="#121410"/>
    </radialGradient>
    <linearGradient id="housing" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#23271a"/><stop offset="1" stop-color="#12140d"/>
    </linearGradient>
    <radialGradient id="roomLight" cx="50%" cy="40%" r="75%">
      <stop offset="0.5" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity="0.65"/>
    </radialGradient>
  </defs>
  <rect width="${size}" height="${size}" fill="url(#panel)"/>
  <rect width="${size}" height="${size}" fill="#000" filter="url(#grain)"/>
  <rect width="${size}" height="${size}" fill="#5a4524" filter="url(#wear)" opacity="0.6"/>
  ${scratches(random, 260, { x: 0, y: 0, width: size, height: size }, '#d9d4b4')}
  <path d="M0 96H${size}M0 ${size - 250}H${size}" stroke="#14170c" stroke-width="4"/>
  <path d="M0 99H${size}M0 ${size - 247}H${size}" stroke="#6d7547" stroke-width="1.5" opacity="0.6"/>
  <text x="60" y="62" ${stencil} font-size="30" fill="#d6cfa2" opacity="0.75" letter-spacing="6">FIELD NAV UNIT  FN-7</text>
  <text x="${size - 60}" y="62" ${stencil} font-size="20" fill="#d6cfa2" opacity="0.5" text-anchor="end" letter-spacing="4">GRID REF 31U-EV</text>
  <rect x="${screen.x - 34}" y="${screen.y - 34}" width="${screen.width + 68}" height="${screen.height + 68}" rx="22" fill="url(#housing)" stroke="#0a0b07" stroke-width="3"/>
  <rect x="${screen.x - 8}" y="${screen.y - 8}" width="${screen.width + 16}" height="${screen.height + 16}" rx="10" fill="#050806"/>
  ${mapScreen({ ...screen, seed: 903, random })}
  <rect x="${screen.x}" y="${screen.y}" width="${screen.width}" height="${screen.height / 3}" fill="#fff" opacity="0.04"/>
  ${[
    [screen.x - 18, screen.y - 18],
    [screen.x + screen.width + 18, screen.y - 18],
    [screen.x - 18, screen.y + screen.height + 18],
    [screen.x + screen.width + 18, screen.y + screen.height + 18],
  ]
    .map(([cx, cy]) => screw(cx, cy, 8, random))
    .join('')}
  ${knob(200, 880, 46, random)}${knob(360, 880, 36, random)}
  ${toggleSwitch(500, 870, true)}${toggleSwitch(570, 870, false)}${toggleSwitch(640, 870, true)}
  ${lamp(760, 840, '#7ee08a', true)}${lamp(810, 840, '#e2c469', true)}${lamp(860, 840, '#ff6a4a', false)}
  <rect x="730" y="885" width="160" height="42" rx="4" fill="#0b0d08" stroke="#4c5430" stroke-width="2"/>
  <text x="810" y="915" ${stencil} font-size="24" fill="#e2c469" text-anchor="middle" letter-spacing="3">0347.21</text>
  <text x="200" y="962" ${stencil} font-size="15" fill="#d6cfa2" opacity="0.6" text-anchor="middle" letter-spacing="3">RANGE</text>
  <text x="360" y="962" ${stencil} font-size="15" fill="#d6cfa2" opacity="0.6" text-anchor="middle" letter-spacing="3">GAIN</text>
  <text x="570" y="935" ${stencil} font-size="15" fill="#d6cfa2" opacity="0.6" text-anchor="middle" letter-spacing="3">PWR  GRID  IR</text>
  ${[
    [24, 24],
    [size - 24, 24],
    [24, size - 24],
    [size - 24, size - 24],
    [24, size / 2],
    [size - 24, size / 2],
  ]
    .map(([cx, cy]) => screw(cx, cy, 10, random))
    .join('')}
  <rect width="${size}" height="${size}" fill="url(#roomLight)"/>
</svg>`;
}

function emblem(scale) {
  // A gold hexagon around a dark globe with a green grid and a crosshair.
  const hex = Array.from({ length: 6 }, (_, i) => {
    const a = (Math.PI / 3) * i - Math.PI / 2;
    return `${(256 + Math.cos(a) * 236).toFixed(1)} ${(256 + Math.sin(a) * 236).toFixed(1)}`;
  }).join('L');
  const inner = Array.from({ length: 6 }, (_, i) => {
    const a = (Math.PI / 3) * i - Math.PI / 2;
    return `${(256 + Math.cos(a) * 200).toFixed(1)} ${(256 + Math.sin(a) * 200).toFixed(1)}`;
  }).join('L');
  return `<g transform="scale(${scale})">
    <path d="M${hex}Z" fill="url(#gold)" stroke="#5e4812" stroke-width="6"/>
    <path d="M${inner}Z" fill="#0c0f08" stroke="#f2e3a8" stroke-opacity="0.5" stroke-width="3"/>
    <clipPath id="globeClip"><circle cx="256" cy="256" r="140"/></clipPath>
    <circle cx="256" cy="256" r="140" fill="url(#globe)"/>
    <g clip-path="url(#globeClip)" stroke="#7ee08a" stroke-width="3" fill="none" opacity="0.75">
      <ellipse cx="256" cy="256" rx="140" ry="48"/><ellipse cx="256" cy="256" rx="140" ry="100"/>
      <ellipse cx="256" cy="256" rx="48" ry="140"/><ellipse cx="256" cy="256" rx="100" ry="140"/>
      <path d="M116 256H396M256 116V396"/>
    </g>
    <circle cx="256" cy="256" r="140" fill="none" stroke="#c9a441" stroke-width="8"/>
    <g stroke="#e2c469" stroke-width="12" stroke-linecap="square">
      <path d="M256 76V150M256 362V436M76 256H150M362 256H436"/>
    </g>
    <circle cx="256" cy="256" r="18" fill="#e2c469"/>
  </g>`;
}

const emblemDefs = `
  <linearGradient id="gold" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#f2e3a8"/><stop offset="0.45" stop-color="#c9a441"/><stop offset="1" stop-color="#7a5c16"/>
  </linearGradient>
  <radialGradient id="globe" cx="40%" cy="35%" r="75%">
    <stop offset="0" stop-color="#1f4d26"/><stop offset="1" stop-color="#06160a"/>
  </radialGradient>`;

function logo() {
  const display = 'font-family="DejaVu Sans Condensed, Liberation Sans Narrow, sans-serif" font-weight="bold"';
  return `<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
  <defs>${emblemDefs}
    <radialGradient id="backdrop" cx="50%" cy="40%" r="70%">
      <stop offset="0" stop-color="#232a11"/><stop offset="1" stop-color="#0c0f08"/>
    </radialGradient>
  </defs>
  <rect width="512" height="512" fill="url(#backdrop)"/>
  <g transform="translate(136 40)">${emblem(0.47)}</g>
  <text x="256" y="336" ${display} font-size="26" fill="#c9a441" text-anchor="middle" letter-spacing="12">HALCYON</text>
  <text x="256" y="404" ${display} font-size="74" fill="#eef0e4" text-anchor="middle" letter-spacing="4">IRONHOLD</text>
  <rect x="106" y="426" width="300" height="34" fill="#232a11" opacity="0.8"/>
  <path d="M106 426H406M106 460H406" stroke="#c9a441" stroke-opacity="0.6" stroke-width="2"/>
  <text x="256" y="450" ${display} font-size="18" fill="#e2c469" text-anchor="middle" letter-spacing="9">GLASS HARBOR</text>
</svg>`;
}

const work = mkdtempSync(join(tmpdir(), 'pictures-'));
try {
  const rasterise = (name, svg) => {
    const svgPath = join(work, `${name}.svg`);
    const pngPath = join(work, `${name}.png`);
    writeFileSync(svgPath, svg);
    execFileSync('rsvg-convert', ['-o', pngPath, svgPath]);
    return pngPath;
  };
  const toJpeg = (png, name) =>
    execFileSync(convert, [png, '-strip', '-interlace', 'Plane', '-quality', '82', join(outDir, name)]);

  toJpeg(rasterise('menu-back', fieldConsole()), 'menu-back.jpg');
  toJpeg(rasterise('tactical-map', tacticalMap()), 'tactical-map.jpg');
  toJpeg(rasterise('ironhold-logo', logo()), 'ironhold-logo.jpg');
} finally {
  rmSync(work, { recursive: true, force: true });
}
