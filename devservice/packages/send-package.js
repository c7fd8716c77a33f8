// Sends a package reply: the whole file or one range, with the archive headers, shaped by a
// scripted fault when one applies (wrong headers, a stall, a dropped connection, a trickle).

import { createReadStream } from 'node:fs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves when the connection of `res` is gone (or `release` is called by a reset).
export function holdUntilClosed(res, held) {
  return new Promise((resolve) => {
    const release = () => {
      held.delete(release);
      res.destroy();
      resolve();
    };
    held.add(release);
    res.once('close', () => {
      held.delete(release);
      resolve();
    });
  });
}

function gone(res) {
  return res.destroyed || res.writableEnded || res.socket?.destroyed;
}

// Writes `count` bytes of the file from `start`, fast or at the trickle's pace.
async function copyBytes(res, path, start, count, fault) {
  if (count <= 0 || gone(res)) return;
  const trickle = fault?.trickleBytesPerSecond;
  const chunkBytes = trickle ? Math.max(1, fault.trickleChunkBytes ?? Math.ceil(trickle / 10)) : 1 << 20;
  const source = createReadStream(path, { start, end: start + count - 1, highWaterMark: chunkBytes });
  const stopOnClose = () => source.destroy();
  res.once('close', stopOnClose);
  try {
    if (!trickle) {
      await new Promise((resolve) => {
        source.once('end', resolve);
        source.once('error', resolve);
        source.once('close', resolve);
        source.pipe(res, { end: false });
      });
      return;
    }
    for await (const chunk of source) {
      if (gone(res)) return;
      if (!res.write(chunk)) await new Promise((resolve) => { res.once('drain', resolve); res.once('close', resolve); });
      await sleep((chunk.length / trickle) * 1000);
    }
  } catch {
    // The client went away while the file was read.
  } finally {
    res.off('close', stopOnClose);
  }
}

// Answers the package `pkg` for `range` ({start, end}, or null for the whole file).
export async function sendPackage({ res, pkg, range, fault, held, corsHeaders = {} }) {
  const partial = Boolean(range) && !fault?.ignoreRange;
  const start = partial ? range.start : 0;
  const end = partial ? range.end : pkg.size - 1;
  const bodyLength = Math.max(0, end - start + 1);
  const declaredLength = fault?.contentLength ?? bodyLength;

  const headers = {
    ...corsHeaders,
    'content-type': 'application/zip',
    'accept-ranges': 'bytes',
    'cache-control': 'no-store',
  };
  if (!fault?.omitLength) headers['content-length'] = String(declaredLength);
  if (partial) headers['content-range'] = fault?.contentRange ?? `bytes ${start}-${end}/${pkg.size}`;
  if (!fault?.omitSha256) headers['x-archive-sha256'] = fault?.sha256 ?? pkg.sha256;
  const executable = fault?.executable ?? pkg.executable;
  if (executable !== null && executable !== undefined && !fault?.omitExecutable) headers['x-archive-executable'] = executable;

  res.writeHead(partial ? 206 : 200, headers);
  let sendBytes = fault?.omitLength ? bodyLength : Math.min(bodyLength, declaredLength);
  if (fault?.stallAfterBytes !== undefined) sendBytes = Math.min(sendBytes, fault.stallAfterBytes);
  if (fault?.dropAfterBytes !== undefined) sendBytes = Math.min(sendBytes, fault.dropAfterBytes);
  await copyBytes(res, pkg.path, start, sendBytes, fault);

  if (gone(res)) return { status: res.statusCode, bytesSent: sendBytes };
  if (fault?.stallAfterBytes !== undefined) {
    await holdUntilClosed(res, held);
  } else if (fault?.dropAfterBytes !== undefined || declaredLength > bodyLength) {
    // Close the connection once what was written has gone out: the reply stays incomplete.
    res.socket?.end();
  } else {
    res.end();
  }
  return { status: res.statusCode, bytesSent: sendBytes };
}
