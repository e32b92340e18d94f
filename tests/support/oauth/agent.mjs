// The scripted user agent that stands in for the system browser (bin/xdg-open runs it): it follows an
// authorize URL through the provider's login and consent with cookies, then requests the loopback redirect
// as a browser would. With --device URI CODE it enters a device flow's user code instead.
// It visits 127.0.0.1 only ("localhost" is taken as 127.0.0.1).
//
// Environment:
//   TINDRELL_AGENT_USER, TINDRELL_AGENT_PASSWORD  the test user (alice / alice-password)
//   TINDRELL_AGENT_MODE   allow (the default), deny (refuses consent: the redirect carries error=access_denied),
//                         tamper-state, drop-state (the redirect's state changed or left out), twice (the
//                         redirect requested a second time), nothing (opens nothing at all)
//   TINDRELL_AGENT_DELAY  seconds to wait before the loopback redirect
//   TINDRELL_AGENT_DIR    a folder for agent.log (a line per step, the last "finished ...") and
//                         loopback-N.txt (the status line and the page of the Nth loopback request)
//   SSL_CERT_FILE         the CA that an https provider's certificate is checked against
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';

const env = process.env;
const user = env.TINDRELL_AGENT_USER || 'alice';
const password = env.TINDRELL_AGENT_PASSWORD || 'alice-password';
const mode = env.TINDRELL_AGENT_MODE || 'allow';
const delaySeconds = Number(env.TINDRELL_AGENT_DELAY || 0);
const dir = env.TINDRELL_AGENT_DIR;
const ca = env.SSL_CERT_FILE ? fs.readFileSync(env.SSL_CERT_FILE) : undefined;

function note(line) {
  if (dir) fs.appendFileSync(`${dir}/agent.log`, `${line}\n`);
}

const cookies = new Map();  // "name path" -> { name, value, path }

function storeCookies(headers) {
  for (const line of headers['set-cookie'] ?? []) {
    const [pair, ...attributes] = line.split(';').map((part) => part.trim());
    const at = pair.indexOf('=');
    const cookie = { name: pair.slice(0, at), value: pair.slice(at + 1), path: '/' };
    let gone = false;
    for (const attribute of attributes) {
      const [key, value = ''] = attribute.split('=');
      if (key.toLowerCase() === 'path') cookie.path = value;
      if (key.toLowerCase() === 'expires' && Date.parse(value) < Date.now()) gone = true;
      if (key.toLowerCase() === 'max-age' && Number(value) <= 0) gone = true;
    }
    if (gone) cookies.delete(`${cookie.name} ${cookie.path}`);
    else cookies.set(`${cookie.name} ${cookie.path}`, cookie);
  }
}

function cookieHeader(path) {
  return [...cookies.values()].filter((c) => path === c.path || path.startsWith(c.path.endsWith('/') ? c.path : `${c.path}/`))
    .map((c) => `${c.name}=${c.value}`).join('; ');
}

// One request; resolves with status, headers and body. Anything but 127.0.0.1 is refused here.
function request(url, { method = 'GET', form } = {}) {
  const target = new URL(url);
  if (!['127.0.0.1', 'localhost'].includes(target.hostname)) throw new Error(`refusing to visit ${target.origin}`);
  if (!['http:', 'https:'].includes(target.protocol)) throw new Error(`refusing ${target.protocol}`);
  const body = form ? new URLSearchParams(form).toString() : undefined;
  const headers = { Host: target.host, 'User-Agent': 'tindrell-test-agent' };
  const cookie = cookieHeader(target.pathname);
  if (cookie) headers.Cookie = cookie;
  if (body !== undefined) {
    headers['Content-Type'] = 'application/x-www-form-urlencoded';
    headers['Content-Length'] = Buffer.byteLength(body);
  }
  const transport = target.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = transport.request({
      host: '127.0.0.1', port: target.port || (target.protocol === 'https:' ? 443 : 80),
      path: target.pathname + target.search, method, headers, ca, servername: target.hostname === 'localhost' ? 'localhost' : undefined,
      timeout: 15000,
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${target.origin}`)));
    req.on('error', reject);
    req.end(body);
  });
}

function attribute(tag, name) {
  const match = new RegExp(`\\b${name}\\s*=\\s*"([^"]*)"`, 'i').exec(tag);
  return match ? match[1].replace(/&amp;/g, '&').replace(/&#(\d+);/g, (_, c) => String.fromCharCode(c)) : undefined;
}

function forms(html) {
  return [...html.matchAll(/<form\b([^>]*)>([\s\S]*?)<\/form>/gi)].map(([, tag, inner]) => ({
    id: attribute(tag, 'id'),
    action: attribute(tag, 'action'),
    method: (attribute(tag, 'method') || 'get').toUpperCase(),
    fields: Object.fromEntries([...inner.matchAll(/<input\b([^>]*)>/gi)]
      .map(([, input]) => [attribute(input, 'name'), attribute(input, 'value') ?? ''])
      .filter(([name]) => name)),
  }));
}

const text = (html) => html.replace(/<style[\s\S]*?<\/style>/gi, '').replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim()
  .slice(0, 200);

const isProvider = (url, origin) => new URL(url).origin === origin;

// The loopback redirect, changed or repeated as the mode says.
async function visitRedirect(url) {
  const target = new URL(url);
  if (mode === 'tamper-state') target.searchParams.set('state', `${target.searchParams.get('state') ?? ''}x`);
  if (mode === 'drop-state') target.searchParams.delete('state');
  if (delaySeconds > 0) await new Promise((resolve) => { setTimeout(resolve, delaySeconds * 1000); });
  const times = mode === 'twice' ? 2 : 1;
  let last = 'no answer';
  for (let n = 1; n <= times; n++) {
    try {
      const answer = await request(target.href);
      if (dir) fs.writeFileSync(`${dir}/loopback-${n}.txt`, `${answer.status}\n${answer.body}`);
      last = `loopback ${answer.status}`;
    } catch (error) {
      last = `loopback failed: ${error.message}`;
    }
    note(last);
  }
  return last;
}

// Follows redirects and fills in the provider's forms until the loopback redirect or a final page.
async function walk(startUrl, userCode) {
  const origin = new URL(startUrl).origin;
  let codeEntered = false;
  let answer = await request(startUrl);
  let url = startUrl;
  for (let step = 0; step < 30; step++) {
    if (answer.status >= 300 && answer.status < 400 && answer.headers.location) {
      storeCookies(answer.headers);
      url = new URL(answer.headers.location, url).href;
      if (!isProvider(url, origin)) return visitRedirect(url);
      answer = await request(url);
      continue;
    }
    storeCookies(answer.headers);
    const all = forms(answer.body);
    let form = all[0];
    // A final page, or the code's form again after the code was entered (the code was refused).
    if (!form || (form.id === 'op.deviceInputForm' && codeEntered)) return `page ${answer.status}: ${text(answer.body)}`;
    if (all.some((f) => f.id === 'abort') && mode === 'deny') form = all.find((f) => f.id === 'abort');
    if ('password' in form.fields) {
      if (/class="error"/.test(answer.body)) return 'login refused';
      Object.assign(form.fields, { login: user, password });
      note(`login as ${user}`);
    } else if ('user_code' in form.fields && userCode !== undefined && form.id === 'op.deviceInputForm') {
      form.fields.user_code = userCode;
      codeEntered = true;
      note('user code entered');
    } else {
      note(`submit ${form.id ?? form.action}`);
    }
    const action = new URL(form.action ?? url, url).href;
    answer = form.method === 'POST' ? await request(action, { method: 'POST', form: form.fields })
      : await request(`${action.split('?')[0]}?${new URLSearchParams(form.fields)}`);
    url = action;
  }
  return 'too many steps';
}

async function main() {
  const args = process.argv.slice(2);
  let result;
  if (mode === 'nothing') {
    result = 'nothing done';
  } else if (args[0] === '--device') {
    note(`device ${args[1]}`);
    result = await walk(args[1], args[2]);
  } else {
    note(`open ${new URL(args[0]).origin}${new URL(args[0]).pathname}`);
    result = await walk(args[0]);
  }
  note(`finished ${result}`);
  process.stdout.write(`${result}\n`);
}

main().catch((error) => {
  note(`finished failed: ${error.message}`);
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
});
