// The fleet's dashboard: the table of every controller, live through the event stream, and one
// controller's page with its status groups and charts. Plain script, no libraries: it is served by
// the service itself, on site networks without internet.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const collator = new Intl.Collator('ru', { numeric: true, sensitivity: 'base' });

  // ---------------------------------------------------------------------------------------------
  // The API, with the token the page was given (a peer outside the trusted addresses needs one).

  const TokenKey = 'zvk35.token';
  const auth = { token: sessionStorage.getItem(TokenKey) || localStorage.getItem(TokenKey) || '' };

  function authHeaders(extra) {
    const h = Object.assign({}, extra);
    if (auth.token) h.Authorization = 'Bearer ' + auth.token;
    return h;
  }

  class AuthError extends Error {}

  async function api(path, options = {}) {
    const res = await fetch(path, { headers: authHeaders(options.headers), cache: 'no-store', signal: options.signal });
    if (res.status === 401) {
      askToken(auth.token ? 'Сервер не принял токен.' : '');
      throw new AuthError('401');
    }
    if (!res.ok) {
      let text = 'HTTP ' + res.status;
      try { text = (await res.json()).error || text; } catch (e) { /* not JSON */ }
      const error = new Error(text);
      error.status = res.status;
      throw error;
    }
    return options.raw ? res : res.json();
  }

  const tokenDialog = $('token-dialog');
  function askToken(why) {
    $('link-word').textContent = 'Нужен токен доступа';
    if (tokenDialog.open) return;
    $('token-why').textContent = (why ? why + ' ' : '') + 'Сервер принимает запросы с этого адреса только с токеном.';
    tokenDialog.showModal();
  }
  $('token-form').addEventListener('submit', () => {
    auth.token = $('token-input').value.trim();
    sessionStorage.removeItem(TokenKey);
    localStorage.removeItem(TokenKey);
    ($('token-remember').checked ? localStorage : sessionStorage).setItem(TokenKey, auth.token);
    $('token-input').value = '';
    restartStream();
    loadList();
    if (page.id !== null) showController(page.id);
  });

  // The server's clock, so that ages do not depend on this computer's.
  let serverOffset = 0;
  const serverNow = () => Date.now() + serverOffset;

  // ---------------------------------------------------------------------------------------------
  // Texts.

  const pad = (n, w = 2) => String(n).padStart(w, '0');
  function timeText(ms, withDate) {
    const d = new Date(ms);
    const time = `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    return withDate ? `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${time}` : time;
  }
  function pollText(ms) {
    if (ms == null) return '—';
    const d = new Date(ms), today = new Date(serverNow());
    return timeText(ms, d.toDateString() !== today.toDateString());
  }
  function ageText(seconds) {
    if (seconds == null) return '—';
    const s = Math.max(0, Math.floor(seconds));
    if (s < 60) return `${s} с`;
    if (s < 3600) return `${Math.floor(s / 60)} мин ${pad(s % 60)} с`;
    if (s < 86400) return `${Math.floor(s / 3600)} ч ${pad(Math.floor(s / 60) % 60)} мин`;
    return `${Math.floor(s / 86400)} дн ${Math.floor(s / 3600) % 24} ч`;
  }
  const numberText = (v, digits = 0) => (v == null ? '—' : v.toFixed(digits).replace('.', ','));
  function localInputValue(ms) {
    const d = new Date(ms);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  }

  // ---------------------------------------------------------------------------------------------
  // The fleet: every controller the list gave, by identifier.

  const fleet = {
    byId: new Map(),
    pollPeriod: 60, // seconds, from the service
    loadedAt: 0,    // server time of the last list
    lastOk: 0,      // when the server last answered (this computer's clock)
    loadMs: 0,      // what the last list cost, to pace the refreshes
    loaded: false,
  };
  const Boxes = [
    ['t1_avg', 't1_1', 't1_2', 't1_3'],
    ['t2_avg', 't2_1', 't2_2', 't2_3', 't2_4'],
    ['t3_avg', 't3_1', 't3_2'],
  ];
  const SensorCaptions = {
    t1_1: 'T1 - 1', t1_2: 'T1 - 2', t1_avg: 'T1, средняя', t1_3: 'T1 - 3 (внеш.)',
    t2_1: 'T2 - 1', t2_2: 'T2 - 2', t2_avg: 'T2, средняя', t2_3: 'T2 - 3', t2_4: 'T2 - 4',
    t3_1: 'T3 - 1', t3_2: 'T3 - 2', t3_avg: 'T3, средняя',
  };

  // The box's temperature in one number: its average, else its first sensor with a value.
  function boxTemperature(t, box) {
    if (!t) return null;
    for (const name of Boxes[box]) if (t[name] != null) return t[name];
    return null;
  }

  // An alarm in a few words: what the tab shows, and the box where that alone does not say it.
  function alarmLabel(a) {
    const box = /бокс[а-я]* № (\d)/.exec(a.group);
    if (a.indicator.startsWith('panel.')) return `${a.name}${box ? ', бокс ' + box[1] : ''}`;
    if (/^SG5\./.test(a.indicator)) return `${a.name}: ${a.text} В`;
    return (a.text || a.name) + (box ? ` (бокс ${box[1]})` : '');
  }

  // What the table needs of one controller, kept beside the API's object.
  function adopt(c, fetchedAt) {
    c.pollMs = c.last_poll ? Date.parse(c.last_poll) : null;
    c.fetchedAt = fetchedAt;
    c.boxes = [0, 1, 2].map((b) => boxTemperature(c.temperatures, b));
    const v = c.voltages || {};
    const phases = [v.a, v.b, v.c].filter((x) => x != null);
    c.acMin = phases.length ? Math.min(...phases) : null;
    c.acText = phases.length ? [v.a, v.b, v.c].map((x) => numberText(x)).join(' / ') : '—';
    c.alarms = c.alarms || [];
    c.alarmKey = c.alarms.map((a) => a.indicator + a.text + a.colour).join('|');
    c.search = [c.id, c.address, c.firmware, c.node || '', ...c.alarms.map((a) => `${a.text} ${a.name}`)]
      .join(' ').toLowerCase();
    return c;
  }

  // Fresh data is due this often: half a poll period (so a poll is seen before its controller could
  // turn stale), and never so often that the list's cost dominates.
  const refreshMs = () => Math.min(30000, Math.max(2000, fleet.pollPeriod * 500, fleet.loadMs * 10));

  // A controller not polled for two poll periods: known when the list said so, or when a poll should
  // have shown by now even allowing for the list's own refresh.
  function isStale(c, now) {
    if (c.pollMs == null) return false;
    const limit = 2 * fleet.pollPeriod * 1000;
    return c.fetchedAt - c.pollMs > limit || now - c.pollMs > limit + refreshMs() + 2000;
  }

  let listTimer = 0;
  let listLoading = null;
  async function loadList() {
    if (listLoading) return listLoading;
    clearTimeout(listTimer);
    // A page nobody sees does not fetch the list; it does so again once shown.
    if (document.hidden && fleet.loaded) return null;
    listLoading = (async () => {
      const started = performance.now();
      try {
        const list = await api('/api/controllers');
        const received = Date.now();
        serverOffset = Date.parse(list.time) - received;
        fleet.pollPeriod = list.poll_period || fleet.pollPeriod;
        fleet.loadedAt = Date.parse(list.time);
        const seen = new Map();
        for (const c of list.controllers) seen.set(c.id, adopt(c, fleet.loadedAt));
        fleet.byId = seen;
        fleet.loaded = true;
        fleet.loadMs = performance.now() - started;
        serverReachable(true);
        table.refilter();
        if (!performance.getEntriesByName('zvk35-table').length) {
          // The first table on screen (after the frame that paints it): what the dashboard's
          // figure measures from navigation.
          requestAnimationFrame(() => setTimeout(() => {
            if (!performance.getEntriesByName('zvk35-table').length)
              performance.mark('zvk35-table', { detail: { rows: table.order.length } });
          }));
        }
      } catch (e) {
        if (!(e instanceof AuthError)) serverReachable(false, e.message);
      } finally {
        listLoading = null;
        listTimer = setTimeout(loadList, refreshMs());
      }
    })();
    return listLoading;
  }

  // The controllers an event named are asked for again, a few at a time; many at once, the list.
  const dirty = new Set();
  let dirtyTimer = 0;
  function markDirty(id) {
    dirty.add(id);
    if (!dirtyTimer) dirtyTimer = setTimeout(refreshDirty, 300);
  }
  async function refreshDirty() {
    dirtyTimer = 0;
    const ids = [...dirty];
    dirty.clear();
    // A list asked for before the event would otherwise land after its controllers' fresher data.
    if (listLoading) await listLoading;
    if (ids.length > 24 || !fleet.loaded) {
      loadList();
      return;
    }
    const one = async (id) => {
      try {
        const d = await api(`/api/controllers/${encodeURIComponent(id)}`);
        const c = {};
        for (const key of ['id', 'connected', 'address', 'node', 'first_seen', 'last_seen', 'last_poll',
          'last_poll_age', 'firmware', 'polls', 'failures', 'temperatures', 'voltages', 'battery_voltage', 'alarms']) {
          if (key in d) c[key] = d[key];
        }
        const isNew = !fleet.byId.has(c.id);
        fleet.byId.set(c.id, adopt(c, serverNow()));
        if (isNew) table.refilter(); else table.changed(c.id);
        if (page.id === c.id) page.show(d);
      } catch (e) { /* the next list brings it */ }
    };
    for (let i = 0; i < ids.length; i += 4) await Promise.all(ids.slice(i, i + 4).map(one));
    table.resortIfNeeded();
  }

  // The header says whether the server answers (a screen reader hears only a change of that) and
  // how old the data is.
  function serverReachable(ok, why) {
    if (ok) fleet.lastOk = Date.now();
    $('link-state').classList.toggle('bad', !ok);
    const word = ok ? 'Сервер на связи' : `Нет связи с сервером${why ? ' (' + why + ')' : ''}`;
    if ($('link-word').textContent !== word) $('link-word').textContent = word;
    $('link-time').textContent = fleet.loadedAt ? `данные на ${timeText(fleet.loadedAt)}` : '';
  }

  // ---------------------------------------------------------------------------------------------
  // The table: sorted and filtered in memory, drawn only where it is seen.

  const Columns = [
    { key: 'id', value: (c) => Number(c.id) },
    { key: 'connected', value: (c) => (c.connected ? 1 : 0) },
    { key: 'address', value: (c) => c.address || null, text: true },
    { key: 'last_poll', value: (c) => c.pollMs },
    { key: 'age', value: (c) => (c.pollMs == null ? null : -c.pollMs) },
    { key: 'firmware', value: (c) => c.firmware || null, text: true },
    { key: 't1', value: (c) => c.boxes[0] },
    { key: 't2', value: (c) => c.boxes[1] },
    { key: 't3', value: (c) => c.boxes[2] },
    { key: 'ac', value: (c) => c.acMin },
    { key: 'battery', value: (c) => c.battery_voltage },
    { key: 'alarms', value: (c) => c.alarms.length },
  ];

  const table = {
    el: $('fleet'),
    body: $('fleet-body'),
    wrap: $('table-wrap'),
    order: [],         // identifiers shown, in order
    index: new Map(),  // identifier -> its place in order
    sort: { key: 'id', dir: 1 },
    rows: new Map(),   // identifier -> its <tr> while drawn
    rowHeight: 0,
    top: document.createElement('tr'),
    bottom: document.createElement('tr'),
    sortDirty: false,
    frame: 0,

    init() {
      for (const spacer of [this.top, this.bottom]) {
        spacer.className = 'spacer';
        spacer.setAttribute('aria-hidden', 'true');
        const td = document.createElement('td');
        td.colSpan = Columns.length;
        spacer.appendChild(td);
        this.body.appendChild(spacer);
      }
      this.el.querySelectorAll('thead th').forEach((th) => {
        th.querySelector('button').addEventListener('click', () => this.sortBy(th.dataset.key));
      });
      this.wrap.addEventListener('scroll', () => this.draw(), { passive: true });
      // The wall screen's larger type makes taller rows: measured again.
      window.addEventListener('resize', () => { this.rowHeight = 0; this.draw(); });
      this.body.addEventListener('keydown', (e) => this.key(e));
      this.body.addEventListener('click', (e) => {
        const tr = e.target.closest('tr[data-id]');
        if (tr && !e.target.closest('a')) location.hash = `#/controller/${tr.dataset.id}`;
      });
      for (const id of ['filter-text', 'filter-alarms', 'filter-online'])
        $(id).addEventListener('input', () => this.refilter());
    },

    sortBy(key) {
      this.sort = { key, dir: this.sort.key === key ? -this.sort.dir : 1 };
      this.el.querySelectorAll('thead th').forEach((th) => {
        th.setAttribute('aria-sort', th.dataset.key !== key ? 'none' : this.sort.dir > 0 ? 'ascending' : 'descending');
      });
      this.refilter();
    },

    compare() {
      const column = Columns.find((c) => c.key === this.sort.key);
      const dir = this.sort.dir;
      return (a, b) => {
        const ca = fleet.byId.get(a), cb = fleet.byId.get(b);
        const va = column.value(ca), vb = column.value(cb);
        // Controllers without the value go last either way.
        if (va == null || vb == null) {
          if (va != null) return -1;
          if (vb != null) return 1;
        } else {
          const d = column.text ? collator.compare(va, vb) : va - vb;
          if (d) return d * dir;
        }
        return Number(a) - Number(b);
      };
    },

    refilter() {
      const text = $('filter-text').value.trim().toLowerCase();
      const alarmsOnly = $('filter-alarms').checked;
      const onlineOnly = $('filter-online').checked;
      const order = [];
      let online = 0, alarmed = 0;
      for (const [id, c] of fleet.byId) {
        if (c.connected) ++online;
        if (c.alarms.length) ++alarmed;
        if (alarmsOnly && !c.alarms.length) continue;
        if (onlineOnly && !c.connected) continue;
        if (text && !c.search.includes(text)) continue;
        order.push(id);
      }
      order.sort(this.compare());
      this.order = order;
      this.index = new Map(order.map((id, i) => [id, i]));
      this.sortDirty = false;
      this.el.setAttribute('aria-rowcount', String(order.length + 1));
      const total = fleet.byId.size;
      $('fleet-count').textContent = `Показано ${order.length} из ${total} · на связи ${online} · с авариями ${alarmed}`;
      const empty = $('fleet-empty');
      empty.hidden = order.length > 0 || !fleet.loaded;
      empty.textContent = total ? 'Нет контроллеров, подходящих под отбор.' : 'Ни один контроллер ещё не выходил на связь.';
      this.draw(true);
    },

    // A controller's data changed: its row again, and its place once the batch is done.
    changed(id) {
      this.sortDirty = true;
      const tr = this.rows.get(id);
      if (tr) this.fill(tr, fleet.byId.get(id), this.index.get(id) ?? 0, serverNow());
    },
    resortIfNeeded() {
      if (this.sortDirty) this.refilter();
    },

    // Draws the rows in view (and a screen above and below), keeping the rows that stay, so that
    // focus and a screen reader's place survive the live updates.
    draw(now) {
      if (!now) {
        if (!this.frame) this.frame = requestAnimationFrame(() => { this.frame = 0; this.draw(true); });
        return;
      }
      if ($('fleet-view').hidden) return; // drawn when shown
      if (!this.rowHeight) {
        const probe = this.makeRow('0');
        this.body.insertBefore(probe, this.bottom);
        this.rowHeight = probe.getBoundingClientRect().height;
        probe.remove();
        if (!this.rowHeight) return;
      }
      const head = this.el.tHead.getBoundingClientRect().height;
      const view = this.wrap.clientHeight;
      const first = Math.max(0, Math.floor((this.wrap.scrollTop - head) / this.rowHeight) - 10);
      const last = Math.min(this.order.length, Math.ceil((this.wrap.scrollTop + view) / this.rowHeight) + 10);
      const focusedId = document.activeElement && document.activeElement.closest &&
        document.activeElement.closest('#fleet-body tr[data-id]')?.dataset.id;

      const wanted = new Set(this.order.slice(first, last));
      for (const [id, tr] of this.rows) {
        if (!wanted.has(id)) { tr.remove(); this.rows.delete(id); }
      }
      const time = serverNow();
      let cursor = this.top.nextSibling;
      for (let i = first; i < last; ++i) {
        const id = this.order[i];
        let tr = this.rows.get(id);
        if (!tr) { tr = this.makeRow(id); this.rows.set(id, tr); }
        this.fill(tr, fleet.byId.get(id), i, time);
        if (cursor === tr) cursor = cursor.nextSibling;
        else this.body.insertBefore(tr, cursor);
      }
      this.top.firstChild.style.height = `${first * this.rowHeight}px`;
      this.bottom.firstChild.style.height = `${(this.order.length - last) * this.rowHeight}px`;
      this.top.hidden = first === 0;
      this.bottom.hidden = last === this.order.length;
      if (focusedId && document.activeElement === document.body && this.rows.has(focusedId))
        this.rows.get(focusedId).querySelector('a').focus({ preventScroll: true });
    },

    makeRow(id) {
      const tr = document.createElement('tr');
      tr.dataset.id = id;
      const th = document.createElement('th');
      th.scope = 'row';
      const a = document.createElement('a');
      a.href = `#/controller/${id}`;
      th.appendChild(a);
      tr.appendChild(th);
      const classes = ['c-link', 'c-address', 'c-poll', 'c-age', 'c-fw', 'c-num', 'c-num', 'c-num', 'c-ac', 'c-num', 'c-alarms'];
      for (const cls of classes) {
        const td = document.createElement('td');
        td.className = cls;
        tr.appendChild(td);
      }
      return tr;
    },

    fill(tr, c, index, now) {
      const set = (el, text) => { if (el.textContent !== text) el.textContent = text; };
      const cells = tr.cells;
      tr.setAttribute('aria-rowindex', String(index + 2));
      tr.classList.toggle('odd', index % 2 === 1);
      tr.classList.toggle('offline', !c.connected);
      tr.classList.toggle('alarmed', c.alarms.length > 0);
      set(cells[0].firstChild, c.id);
      set(cells[1], c.connected ? 'на связи' : 'нет связи');
      cells[1].classList.toggle('down', !c.connected);
      set(cells[2], c.address || '—');
      set(cells[3], pollText(c.pollMs));
      const stale = isStale(c, now);
      set(cells[4], c.pollMs == null ? '—' : ageText((now - c.pollMs) / 1000) + (stale ? ' (устарело)' : ''));
      cells[4].classList.toggle('stale', stale);
      set(cells[5], c.firmware || '—');
      for (let b = 0; b < 3; ++b) {
        set(cells[6 + b], numberText(c.boxes[b]));
        const t = c.temperatures || {};
        const all = Boxes[b].filter((n) => t[n] != null).map((n) => `${SensorCaptions[n]}: ${t[n]}`).join(', ');
        if (cells[6 + b].title !== all) cells[6 + b].title = all;
      }
      set(cells[9], c.acText);
      set(cells[10], numberText(c.battery_voltage, 1));
      if (tr.alarmKey !== c.alarmKey) {
        tr.alarmKey = c.alarmKey;
        const cell = cells[11];
        cell.replaceChildren();
        if (c.alarms.length > 1) {
          // How many, for the eye, where the chips do not all fit; a reader hears every chip.
          const badge = document.createElement('span');
          badge.className = 'badge';
          badge.textContent = String(c.alarms.length);
          badge.setAttribute('aria-hidden', 'true');
          cell.appendChild(badge);
        }
        for (const a of c.alarms) {
          const chip = document.createElement('span');
          chip.className = 'chip';
          chip.textContent = alarmLabel(a);
          chip.title = `${a.group}: ${a.name} — ${a.text}`;
          if (a.colour) chip.style.backgroundColor = a.colour;
          cell.appendChild(chip);
        }
        if (!c.alarms.length) cell.textContent = '—';
        cell.title = c.alarms.map((a) => `${a.group}: ${a.name} — ${a.text}`).join('\n');
      }
    },

    // Up and down the rows from the keyboard, through every row, not only those drawn.
    key(e) {
      const tr = e.target.closest('tr[data-id]');
      if (!tr) return;
      const at = this.index.get(tr.dataset.id);
      const screen = Math.max(1, Math.floor(this.wrap.clientHeight / this.rowHeight) - 1);
      const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: screen, PageUp: -screen };
      let to;
      if (e.key in moves) to = at + moves[e.key];
      else if (e.key === 'Home' && e.ctrlKey) to = 0;
      else if (e.key === 'End' && e.ctrlKey) to = this.order.length - 1;
      else return;
      e.preventDefault();
      this.focusRow(Math.max(0, Math.min(this.order.length - 1, to)));
    },

    focusRow(index) {
      const head = this.el.tHead.getBoundingClientRect().height;
      const y = index * this.rowHeight;
      if (y < this.wrap.scrollTop) this.wrap.scrollTop = y;
      else if (y + this.rowHeight + head > this.wrap.scrollTop + this.wrap.clientHeight)
        this.wrap.scrollTop = y + this.rowHeight + head - this.wrap.clientHeight;
      this.draw(true);
      this.rows.get(this.order[index])?.querySelector('a').focus({ preventScroll: true });
    },
  };

  // Ages move on between lists.
  setInterval(() => {
    if (!$('fleet-view').hidden) table.draw();
    if (fleet.loaded && !listLoading && document.visibilityState === 'visible' && Date.now() - fleet.lastOk > 3 * refreshMs())
      serverReachable(false);
  }, 1000);

  // ---------------------------------------------------------------------------------------------
  // Events as they happen (Server-Sent Events read through fetch, which can send the token).

  let lastEventId = null;
  let streamAbort = null;
  let streamGeneration = 0;

  function restartStream() {
    if (streamAbort) streamAbort.abort();
    streamEvents(++streamGeneration);
  }

  async function streamEvents(generation) {
    while (generation === streamGeneration) {
      streamAbort = new AbortController();
      try {
        const headers = lastEventId ? { 'Last-Event-ID': String(lastEventId) } : {};
        const res = await api('/api/events/stream', { raw: true, headers, signal: streamAbort.signal });
        const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
        let buffer = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffer += value;
          let end;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            const block = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            let id = null, data = '';
            for (const line of block.split('\n')) {
              if (line.startsWith('id:')) id = line.slice(3).trim();
              else if (line.startsWith('data:')) data += line.slice(5).trim();
            }
            if (id !== null) lastEventId = id;
            if (data) {
              try { onEvent(JSON.parse(data)); } catch (e) { /* a malformed event is skipped */ }
            }
          }
        }
      } catch (e) {
        if (e instanceof AuthError) return;
      }
      if (generation !== streamGeneration) return;
      await new Promise((resolve) => setTimeout(resolve, 3000));
    }
  }

  const news = { pending: [], timer: 0 };
  function onEvent(e) {
    markDirty(e.controller);
    if (e.kind === 'indicator' && e.level === 'alarm' && e.previous_level !== 'alarm') {
      news.pending.push(e);
      if (!news.timer) news.timer = setTimeout(announce, 1000);
    }
  }

  // An alarm event in the chips' words (an event names no group: the box comes from the grid).
  function eventLabel(e) {
    const key = e.indicator || '';
    if (key.startsWith('SG5.')) return `${e.name}: ${e.text} В`;
    if (key.startsWith('panel.')) return `${e.name}: ${e.text}`;
    const box = { SG1: 1, SG2: 2, SG10: 3 }[key.split('.')[0]];
    return (e.text || e.name) + (box ? ` (бокс ${box})` : '');
  }

  // New alarms, said once a second at most: the header shows the latest, a screen reader hears it.
  function announce() {
    news.timer = 0;
    const list = news.pending.splice(0);
    if (!list.length) return;
    const e = list[list.length - 1];
    const el = $('alarm-news');
    const what = eventLabel(e);
    const more = list.length > 1 ? ` (новых аварий: ${list.length})` : '';
    el.replaceChildren();
    el.append(`${timeText(Date.parse(e.time) || serverNow())} Авария: контроллер `);
    const a = document.createElement('a');
    a.href = `#/controller/${e.controller}`;
    a.textContent = e.controller;
    el.append(a, ` — ${what}${more}`);
    el.classList.add('shown');
  }

  // ---------------------------------------------------------------------------------------------
  // A controller's page.

  const page = {
    id: null,
    detail: null,
    timer: 0,

    show(d) {
      this.detail = d;
      const facts = $('controller-facts');
      const poll = d.last_poll ? Date.parse(d.last_poll) : null;
      const c = fleet.byId.get(d.id);
      const stale = poll != null && ((c && isStale(c, serverNow())) || d.last_poll_age > 2 * (d.poll_period || fleet.pollPeriod));
      const rows = [
        ['Связь', d.connected ? 'на связи' : 'нет связи'],
        ['Адрес', d.address || '—'],
        ['Версия ПО', d.firmware || '—'],
        ['Опрошено', poll == null ? '—' : pollText(poll) + (stale ? ' (устарело)' : '')],
        ['Опросов', `${d.polls}, неудачных ${d.failures}`],
      ];
      if (d.node) rows.push(['Узел', d.node]);
      facts.replaceChildren();
      for (const [term, value] of rows) {
        const dt = document.createElement('dt');
        dt.textContent = term;
        const dd = document.createElement('dd');
        dd.textContent = value;
        if (term === 'Опрошено') dd.classList.toggle('stale', stale);
        if (term === 'Связь') dd.classList.toggle('down', !d.connected);
        const pair = document.createElement('div');
        pair.append(dt, dd);
        facts.appendChild(pair);
      }
      renderTabs(d, stale);
    },

    async load() {
      const id = this.id;
      clearTimeout(this.timer);
      try {
        const d = await api(`/api/controllers/${encodeURIComponent(id)}`);
        if (id !== this.id) return;
        $('controller-missing').hidden = true;
        this.show(d);
        charts.follow();
      } catch (e) {
        if (id !== this.id || e instanceof AuthError) return;
        const missing = $('controller-missing');
        missing.hidden = false;
        missing.textContent = e.status === 404 ? `Контроллер ${id} не известен серверу.` : `Не удалось получить данные: ${e.message}`;
      }
      if (id === this.id) this.timer = setTimeout(() => this.load(), Math.max(5000, fleet.pollPeriod * 1000));
    },
  };

  function showController(id) {
    const changed = page.id !== id;
    page.id = id;
    $('fleet-view').hidden = true;
    $('controller-view').hidden = false;
    document.title = `Контроллер ${id} — Парк контроллеров ZVK-35`;
    $('controller-title').textContent = `Контроллер ${id}`;
    if (changed) {
      $('controller-facts').replaceChildren();
      $('status-tabs').replaceChildren();
      charts.open(id);
    }
    page.load();
  }

  function showFleet() {
    page.id = null;
    clearTimeout(page.timer);
    charts.close();
    $('controller-view').hidden = true;
    $('fleet-view').hidden = false;
    document.title = 'Парк контроллеров ZVK-35';
    table.draw(true);
  }

  // The status tabs' groups: the first tab in the tool's three columns, the second after it.
  const TabColumns = [['SG1', 'SG2', 'SG10'], ['header', 'SG3', 'SG4', 'SG11'], ['SG6', 'SG7']];

  function renderTabs(d, stale) {
    const root = $('status-tabs');
    root.replaceChildren();
    if (!d.tabs) {
      const p = document.createElement('p');
      p.className = 'empty';
      p.textContent = 'От контроллера ещё не получено ни одного блока состояния.';
      root.appendChild(p);
      return;
    }
    d.tabs.forEach((tab, t) => {
      const section = document.createElement('section');
      section.className = `status-tab tab-${t + 1}`;
      const h = document.createElement('h3');
      h.id = `tab-title-${t}`;
      h.textContent = tab.tab;
      section.setAttribute('aria-labelledby', h.id);
      section.appendChild(h);
      const groups = new Map(tab.groups.map((g) => [g.grid, g]));
      const columns = t === 0 ? TabColumns : [tab.groups.map((g) => g.grid)];
      const body = document.createElement('div');
      body.className = 'tab-body';
      for (const names of columns) {
        const column = document.createElement('div');
        column.className = 'tab-column';
        for (const name of names) {
          if (name === 'header') column.appendChild(blockHeader(d, stale));
          else if (groups.has(name)) column.appendChild(statusGroup(groups.get(name)));
        }
        body.appendChild(column);
      }
      section.appendChild(body);
      root.appendChild(section);
    });
  }

  // "Версия ПО:", "Подверсия ПО:", "РЕЖИМ:", "IMEI блока:" and when the block was read.
  function blockHeader(d, stale) {
    const dl = document.createElement('dl');
    dl.className = 'block-header';
    const h = d.header || {};
    const items = [['Версия ПО:', h.version], ['Подверсия ПО:', h.subversion], ['РЕЖИМ:', h.mode], ['IMEI блока:', h.imei]];
    for (const [term, value] of items) {
      const dt = document.createElement('dt');
      dt.textContent = term;
      const dd = document.createElement('dd');
      dd.textContent = value || '';
      dl.append(dt, dd);
    }
    const polled = document.createElement('p');
    polled.className = 'polled';
    const time = d.block && d.block.time ? timeText(Date.parse(d.block.time)) : '—';
    polled.textContent = `Опрошено: ${time}${stale ? ' (устарело)' : ''}`;
    polled.classList.toggle('stale', stale);
    const wrap = document.createElement('div');
    wrap.className = 'header-block';
    wrap.append(dl, polled);
    return wrap;
  }

  let groupSerial = 0;
  function statusGroup(g) {
    const section = document.createElement('section');
    section.className = `group group-${g.grid}`;
    const h = document.createElement('h4');
    h.id = `group-${++groupSerial}`;
    h.textContent = g.caption;
    section.setAttribute('aria-labelledby', h.id);
    section.appendChild(h);
    const body = document.createElement('div');
    body.className = 'group-body';
    const grid = document.createElement('table');
    grid.className = 'grid';
    grid.setAttribute('aria-labelledby', h.id);
    const head = grid.createTHead().insertRow();
    for (const text of g.header) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = text;
      head.appendChild(th);
    }
    const tbody = grid.createTBody();
    for (const row of g.rows) {
      const tr = tbody.insertRow();
      row.cells.forEach((text, i) => {
        const cell = document.createElement(i === 0 ? 'th' : 'td');
        if (i === 0) cell.scope = 'row';
        cell.textContent = text;
        const colour = row.colours[i];
        if (colour) {
          cell.style.backgroundColor = colour;
          cell.classList.add('coloured');
        }
        tr.appendChild(cell);
      });
      if (row.level) tr.dataset.level = row.level;
    }
    body.appendChild(grid);
    // The climate panels beside a box's temperatures: lit while on, as in the tool.
    const panels = g.indicators.filter((i) => i.indicator.startsWith('panel.'));
    if (panels.length) {
      const box = document.createElement('ul');
      box.className = 'panels';
      box.setAttribute('aria-label', `Индикаторы: ${g.caption}`);
      for (const p of panels) {
        const li = document.createElement('li');
        li.className = 'panel';
        const lit = p.text === 'вкл' || p.text === 'выкл';
        li.textContent = p.name;
        const state = document.createElement('span');
        state.className = 'visually-hidden';
        state.textContent = ` — ${p.text}`;
        li.appendChild(state);
        if (p.colour) li.style.backgroundColor = p.colour;
        if (lit && p.text === 'выкл') li.classList.add('off');
        if (p.level === 'alarm') li.classList.add('alarm');
        box.appendChild(li);
      }
      body.appendChild(box);
    }
    section.appendChild(body);
    return section;
  }

  // ---------------------------------------------------------------------------------------------
  // Charts of one controller: temperatures as lines, the climate states as lanes, on one time axis.

  const Temperatures = ['t1_1', 't1_2', 't1_avg', 't1_3', 't2_1', 't2_2', 't2_avg', 't2_3', 't2_4', 't3_1', 't3_2', 't3_avg'];
  const ClimateFields = ['climate1', 'climate2', 'climate3'];
  // The colours of the tool's window "Тренды", series by series.
  const SeriesColours = {
    t1_1: '#1f77b4', t1_2: '#2ca02c', t1_avg: '#d62728', t1_3: '#9467bd',
    t2_1: '#ff7f0e', t2_2: '#bcbd22', t2_avg: '#17becf', t2_3: '#e377c2', t2_4: '#7f7f7f',
    t3_1: '#006400', t3_2: '#780078', t3_avg: '#646400',
  };
  const Lanes = [
    { caption: 'Нагреватель 1', field: 'climate1', bit: 0, colour: '#c81e1e' },
    { caption: 'Охладитель 1', field: 'climate1', bit: 1, colour: '#1e5adc' },
    { caption: 'Фрикулинг', field: 'climate1', bit: 4, colour: '#009696' },
    { caption: 'Миксер', field: 'climate1', bit: 5, colour: '#8c564b' },
    { caption: 'Нагреватель 2', field: 'climate2', bit: 0, colour: '#e65014' },
    { caption: 'Охладитель 2', field: 'climate2', bit: 1, colour: '#3c3cc8' },
    { caption: 'Нагреватель 3', field: 'climate3', bit: 0, colour: '#aa285a' },
    { caption: 'Охладитель 3', field: 'climate3', bit: 1, colour: '#2878aa' },
  ];
  // Samples further apart than this are not joined: nobody polled in between.
  const BreakMs = 5 * 60 * 1000;
  const MinSpanMs = 10 * 1000;
  const MaxSpanMs = 400 * 86400 * 1000;

  const charts = {
    id: null,
    from: 0, to: 0,          // the range shown
    base: { span: 86400000, preset: true, from: 0, to: 0 }, // what "Сбросить" returns to
    data: null,
    hidden: new Set(),
    loadTimer: 0,
    loadedAt: 0,
    abort: null,
    drag: null,

    init() {
      this.temps = $('chart-temps');
      this.states = $('chart-states');
      for (const canvas of [this.temps, this.states]) {
        canvas.addEventListener('wheel', (e) => {
          e.preventDefault();
          this.zoom(e.deltaY > 0 ? 1.25 : 0.8, this.timeAt(canvas, e.clientX));
        }, { passive: false });
        canvas.addEventListener('pointerdown', (e) => {
          if (e.button !== 0) return;
          canvas.setPointerCapture(e.pointerId);
          this.drag = { x: e.clientX, from: this.from, to: this.to, canvas };
          canvas.classList.add('dragging');
        });
        canvas.addEventListener('pointermove', (e) => {
          if (!this.drag || this.drag.canvas !== canvas) return;
          const shift = (this.drag.x - e.clientX) * (this.drag.to - this.drag.from) / this.plot(canvas).w;
          this.setRange(this.drag.from + shift, this.drag.to + shift);
        });
        const end = () => { this.drag = null; canvas.classList.remove('dragging'); };
        canvas.addEventListener('pointerup', end);
        canvas.addEventListener('pointercancel', end);
        canvas.addEventListener('keydown', (e) => {
          const span = this.to - this.from;
          const middle = (this.from + this.to) / 2;
          if (e.key === '+' || e.key === '=') this.zoom(0.8, middle);
          else if (e.key === '-' || e.key === '−') this.zoom(1.25, middle);
          else if (e.key === 'ArrowLeft') this.setRange(this.from - span / 10, this.to - span / 10);
          else if (e.key === 'ArrowRight') this.setRange(this.from + span / 10, this.to + span / 10);
          else return;
          e.preventDefault();
        });
      }
      document.querySelectorAll('[data-preset]').forEach((button) => {
        button.addEventListener('click', () => this.preset(Number(button.dataset.preset) * 1000));
      });
      $('chart-reset').addEventListener('click', () => this.reset());
      $('range-apply').addEventListener('click', () => {
        const from = new Date($('range-from').value).getTime();
        const to = new Date($('range-to').value).getTime();
        if (!(to > from)) {
          $('chart-status').textContent = 'Конец интервала должен быть позже его начала.';
          return;
        }
        this.base = { preset: false, from, to, span: to - from };
        this.pressPreset(0);
        this.reset();
      });
      $('export-csv').addEventListener('click', (e) => this.exportCsv(e));
      new ResizeObserver(() => { if (this.id) { this.draw(); this.scheduleLoad(); } }).observe($('chart-temps').parentElement);
    },

    open(id) {
      this.id = id;
      this.data = null;
      this.preset(this.base.preset ? this.base.span : 86400000);
    },
    close() {
      this.id = null;
      if (this.abort) this.abort.abort();
      clearTimeout(this.loadTimer);
    },

    pressPreset(span) {
      document.querySelectorAll('[data-preset]').forEach((b) => {
        b.setAttribute('aria-pressed', String(Number(b.dataset.preset) * 1000 === span));
      });
    },
    preset(span) {
      const now = serverNow();
      this.base = { preset: true, span, from: now - span, to: now };
      this.pressPreset(span);
      this.reset();
    },
    // A preset range moves on with the clock while nobody has zoomed, panned or is typing a range.
    follow() {
      const typing = ['range-from', 'range-to'].includes(document.activeElement && document.activeElement.id);
      const recent = Date.now() - this.loadedAt < 5000;
      if (this.base.preset && !this.drag && !typing && !recent && this.from === this.base.from && this.to === this.base.to)
        this.reset();
    },
    reset() {
      if (this.base.preset) {
        const now = serverNow();
        this.base.from = now - this.base.span;
        this.base.to = now;
      }
      this.setRange(this.base.from, this.base.to, true);
    },

    setRange(from, to, now) {
      let span = Math.min(MaxSpanMs, Math.max(MinSpanMs, to - from));
      const middle = (from + to) / 2;
      this.from = Math.round(middle - span / 2);
      this.to = Math.round(middle + span / 2);
      $('range-from').value = localInputValue(this.from);
      $('range-to').value = localInputValue(this.to);
      this.updateExport();
      this.draw();
      if (now) this.load(); else this.scheduleLoad();
    },
    zoom(factor, at) {
      this.setRange(at - (at - this.from) * factor, at + (this.to - at) * factor);
    },

    scheduleLoad() {
      clearTimeout(this.loadTimer);
      this.loadTimer = setTimeout(() => this.load(), 250);
    },

    // One point per pixel of the plot's width.
    async load() {
      clearTimeout(this.loadTimer);
      if (!this.id) return;
      if (this.abort) this.abort.abort();
      this.abort = new AbortController();
      const id = this.id, from = this.from, to = this.to;
      this.loadedAt = Date.now();
      const stepMs = Math.max(1, Math.ceil((to - from) / Math.max(100, this.plot(this.temps).w)));
      const fields = [...Temperatures, ...ClimateFields].join(',');
      try {
        const h = await api(`/api/controllers/${encodeURIComponent(id)}/history?from=${from}&to=${to}` +
          `&fields=${fields}&step=${stepMs / 1000}`, { signal: this.abort.signal });
        if (id !== this.id) return;
        const index = new Map(h.fields.map((f, i) => [f.name, i]));
        this.data = {
          from, to, stepMs, reduced: h.reduced, index,
          captions: new Map(h.fields.map((f) => [f.name, f.caption])),
          points: h.points.map((p) => ({ t: Date.parse(p.time), count: p.count, min: p.min, max: p.max })),
        };
        this.buildLegend();
        this.draw();
        const n = this.data.points.length;
        $('chart-status').textContent = n
          ? `Точек: ${n}${h.reduced ? `, наименьшее и наибольшее за каждые ${ageText(stepMs / 1000)}` : ''}.`
          : 'За этот интервал данных нет.';
      } catch (e) {
        if (e.name === 'AbortError' || e instanceof AuthError) return;
        $('chart-status').textContent = `Не удалось получить данные: ${e.message}`;
      }
    },

    buildLegend() {
      const legend = $('temps-legend');
      const present = Temperatures.filter((name) => this.hasValues(name));
      const key = present.join(',');
      if (legend.dataset.key === key) return;
      legend.dataset.key = key;
      legend.replaceChildren();
      for (const name of present) {
        const span = document.createElement('span');
        span.className = 'series';
        const input = document.createElement('input');
        input.type = 'checkbox';
        input.id = `series-${name}`;
        input.checked = !this.hidden.has(name);
        input.addEventListener('change', () => {
          if (input.checked) this.hidden.delete(name); else this.hidden.add(name);
          this.draw();
        });
        const label = document.createElement('label');
        label.htmlFor = input.id;
        const swatch = document.createElement('span');
        swatch.className = 'swatch';
        swatch.style.backgroundColor = SeriesColours[name];
        label.append(swatch, this.data.captions.get(name) || name);
        span.append(input, label);
        legend.appendChild(span);
      }
    },

    hasValues(name) {
      const i = this.data && this.data.index.get(name);
      return i != null && this.data.points.some((p) => p.min[i] != null);
    },

    timeAt(canvas, clientX) {
      const p = this.plot(canvas);
      const x = clientX - canvas.getBoundingClientRect().left;
      return this.from + (x - p.x) / p.w * (this.to - this.from);
    },

    // The plot's area in CSS pixels: the same left edge on both charts, so their times line up.
    plot(canvas) {
      const em = parseFloat(getComputedStyle(document.documentElement).fontSize) || 14;
      const width = canvas.clientWidth || 600, height = canvas.clientHeight || 200;
      const left = Math.round(em * 8.5), right = Math.round(em), top = Math.round(em * 0.7);
      const bottom = Math.round(em * 1.9);
      return { x: left, y: top, w: Math.max(10, width - left - right), h: Math.max(10, height - top - bottom), em };
    },

    context(canvas) {
      const ratio = window.devicePixelRatio || 1;
      const w = Math.round(canvas.clientWidth * ratio), h = Math.round(canvas.clientHeight * ratio);
      if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
      const g = canvas.getContext('2d');
      g.setTransform(ratio, 0, 0, ratio, 0, 0);
      g.clearRect(0, 0, canvas.clientWidth, canvas.clientHeight);
      return g;
    },

    draw() {
      if (!this.id) return;
      this.drawTemperatures();
      this.drawStates();
    },

    x(p, t) { return p.x + (t - this.from) / (this.to - this.from) * p.w; },

    timeAxis(g, p, height) {
      const span = this.to - this.from;
      const steps = [1, 5, 10, 30, 60, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800]
        .map((s) => s * 1000);
      const wanted = span / Math.max(1, p.w / (p.em * 7));
      const step = steps.find((s) => s >= wanted) || steps[steps.length - 1];
      const offset = -new Date(this.from).getTimezoneOffset() * 60000;
      g.font = `${p.em * 0.85}px ${getComputedStyle(document.body).fontFamily}`;
      g.textAlign = 'center';
      g.textBaseline = 'top';
      let lastDay = '';
      for (let t = Math.ceil((this.from + offset) / step) * step - offset; t <= this.to; t += step) {
        const x = this.x(p, t);
        g.strokeStyle = '#e2e2e2';
        g.beginPath(); g.moveTo(x + 0.5, p.y); g.lineTo(x + 0.5, p.y + height); g.stroke();
        const d = new Date(t);
        const day = `${pad(d.getDate())}.${pad(d.getMonth() + 1)}`;
        let label = step >= 86400000 ? day : `${pad(d.getHours())}:${pad(d.getMinutes())}${step < 60000 ? ':' + pad(d.getSeconds()) : ''}`;
        if (step < 86400000 && day !== lastDay) label = `${day} ${label}`;
        lastDay = day;
        g.fillStyle = '#333';
        g.fillText(label, x, p.y + height + p.em * 0.35);
      }
    },

    visiblePoints() {
      if (!this.data) return [];
      return this.data.points.filter((pt) => pt.t >= this.from - BreakMs && pt.t <= this.to + BreakMs);
    },

    drawTemperatures() {
      const canvas = this.temps;
      const g = this.context(canvas);
      const p = this.plot(canvas);
      const shown = Temperatures.filter((n) => !this.hidden.has(n) && this.hasValues(n));
      const points = this.visiblePoints();
      let low = Infinity, high = -Infinity;
      for (const name of shown) {
        const i = this.data.index.get(name);
        for (const pt of points) {
          if (pt.min[i] != null) { low = Math.min(low, pt.min[i]); high = Math.max(high, pt.max[i]); }
        }
      }
      if (!(low <= high)) { low = 0; high = 30; }
      const pad = Math.max(1, (high - low) * 0.08);
      low -= pad; high += pad;
      const tick = [1, 2, 5, 10, 20, 50].find((s) => (high - low) / s <= Math.max(2, p.h / (p.em * 2.2))) || 100;
      const y = (v) => p.y + p.h - (v - low) / (high - low) * p.h;

      g.lineWidth = 1;
      g.font = `${p.em * 0.85}px ${getComputedStyle(document.body).fontFamily}`;
      g.textAlign = 'right';
      g.textBaseline = 'middle';
      for (let v = Math.ceil(low / tick) * tick; v <= high; v += tick) {
        g.strokeStyle = v === 0 ? '#b0b0b0' : '#e2e2e2';
        g.beginPath(); g.moveTo(p.x, Math.round(y(v)) + 0.5); g.lineTo(p.x + p.w, Math.round(y(v)) + 0.5); g.stroke();
        g.fillStyle = '#333';
        g.fillText(String(v), p.x - p.em * 0.4, y(v));
      }
      this.timeAxis(g, p, p.h);
      g.strokeStyle = '#888';
      g.strokeRect(p.x + 0.5, p.y + 0.5, p.w, p.h);

      g.save();
      g.beginPath(); g.rect(p.x, p.y, p.w, p.h); g.clip();
      g.lineWidth = Math.max(1.5, p.em / 9);
      g.lineJoin = 'round';
      const summary = [];
      for (const name of shown) {
        const i = this.data.index.get(name);
        g.strokeStyle = g.fillStyle = SeriesColours[name];
        g.beginPath();
        let previous = null, run = 0, lo = Infinity, hi = -Infinity;
        const gap = Math.max(BreakMs, this.data.stepMs * 2.5);
        for (const pt of points) {
          const v0 = pt.min[i], v1 = pt.max[i];
          if (v0 == null) { if (run === 1) this.dot(g, previous); previous = null; run = 0; continue; }
          const x = this.x(p, pt.t);
          if (previous && pt.t - previous.t <= gap) g.lineTo(x, y(v0));
          else { if (run === 1) this.dot(g, previous); g.moveTo(x, y(v0)); run = 0; }
          if (v1 !== v0) g.lineTo(x, y(v1));
          previous = { t: pt.t, x, y: y(v0) };
          ++run;
          if (pt.t >= this.from && pt.t <= this.to) { lo = Math.min(lo, v0); hi = Math.max(hi, v1); }
        }
        g.stroke();
        if (run === 1) this.dot(g, previous);
        if (lo <= hi) summary.push(`${this.data.captions.get(name) || name} от ${lo} до ${hi} °C`);
      }
      g.restore();
      canvas.setAttribute('aria-label', `Температуры с ${timeText(this.from, true)} по ${timeText(this.to, true)}` +
        (summary.length ? ': ' + summary.join('; ') : ': нет данных'));
    },

    dot(g, at) {
      if (!at) return;
      g.beginPath(); g.arc(at.x, at.y, 2.5, 0, Math.PI * 2); g.fill();
      g.beginPath();
    },

    drawStates() {
      const canvas = this.states;
      const lanes = Lanes.filter((l) => this.hasValues(l.field));
      const em = parseFloat(getComputedStyle(document.documentElement).fontSize) || 14;
      const laneHeight = Math.round(em * 1.5);
      const wantHeight = Math.max(1, lanes.length) * laneHeight + Math.round(em * 2.6);
      if (Math.abs(canvas.clientHeight - wantHeight) > 1) canvas.style.height = `${wantHeight}px`;
      const g = this.context(canvas);
      const p = this.plot(canvas);
      const height = Math.max(1, lanes.length) * laneHeight;
      this.timeAxis(g, p, height);
      g.font = `${p.em * 0.85}px ${getComputedStyle(document.body).fontFamily}`;
      g.textAlign = 'right';
      g.textBaseline = 'middle';
      const points = this.visiblePoints();
      const summary = [];
      lanes.forEach((lane, k) => {
        const top = p.y + k * laneHeight;
        g.fillStyle = k % 2 ? '#f6f6f6' : '#ffffff';
        g.fillRect(p.x, top, p.w, laneHeight);
        g.fillStyle = '#333';
        g.fillText(lane.caption, p.x - p.em * 0.4, top + laneHeight / 2);
        const i = this.data.index.get(lane.field);
        const mask = 1 << lane.bit;
        let on = false;
        g.save();
        g.beginPath(); g.rect(p.x, p.y, p.w, height); g.clip();
        for (let n = 0; n < points.length; ++n) {
          const pt = points[n];
          if (pt.min[i] == null) continue;
          const next = points[n + 1];
          const until = next && next.t - pt.t <= Math.max(BreakMs, this.data.stepMs * 2.5) ? next.t : pt.t + this.data.stepMs;
          // Whole pixels, so that the steps of a state that stays on join without seams.
          const x0 = Math.floor(this.x(p, pt.t)), x1 = Math.max(x0 + 1, Math.ceil(this.x(p, until)));
          const a = (pt.min[i] & mask) !== 0, b = (pt.max[i] & mask) !== 0;
          if (!a && !b) continue;
          if (pt.t < this.to && until > this.from) on = true;
          g.fillStyle = lane.colour;
          // Both ends of the step agree: on throughout; otherwise it switched within the step.
          if (a && b) g.fillRect(x0, top + 3, x1 - x0, laneHeight - 6);
          else { g.globalAlpha = 0.45; g.fillRect(x0, top + laneHeight / 2, x1 - x0, laneHeight / 2 - 3); g.globalAlpha = 1; }
        }
        g.restore();
        summary.push(`${lane.caption} ${on ? 'включался' : 'не включался'}`);
      });
      g.strokeStyle = '#888';
      g.strokeRect(p.x + 0.5, p.y + 0.5, p.w, height);
      canvas.setAttribute('aria-label', `Состояния с ${timeText(this.from, true)} по ${timeText(this.to, true)}` +
        (summary.length ? ': ' + summary.join('; ') : ': нет данных'));
    },

    // The range as CSV, every block of it (the API reduces only beyond 100 000 steps).
    updateExport() {
      const link = $('export-csv');
      if (!this.id) return;
      const stepMs = Math.max(1, Math.ceil((this.to - this.from) / 100000));
      const fields = [...Temperatures, ...ClimateFields].join(',');
      link.href = `/api/controllers/${encodeURIComponent(this.id)}/history?from=${this.from}&to=${this.to}` +
        `&fields=${fields}&step=${stepMs / 1000}&format=csv`;
      const stamp = (ms) => localInputValue(ms).replace(/[-:]/g, '').replace('T', '-');
      link.download = `zvk35-${this.id}-${stamp(this.from)}-${stamp(this.to)}.csv`;
    },
    // With a token the file is fetched here, since a plain link cannot carry it.
    async exportCsv(e) {
      if (!auth.token) return;
      e.preventDefault();
      const link = $('export-csv');
      try {
        const res = await api(link.href, { raw: true });
        const url = URL.createObjectURL(await res.blob());
        const a = document.createElement('a');
        a.href = url;
        a.download = link.download;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
      } catch (error) {
        if (!(error instanceof AuthError)) $('chart-status').textContent = `Не удалось выгрузить CSV: ${error.message}`;
      }
    },
  };

  // ---------------------------------------------------------------------------------------------

  function route() {
    const m = /^#\/controller\/(-?\d{1,11})$/.exec(location.hash);
    if (m) showController(m[1]);
    else showFleet();
  }

  table.init();
  charts.init();
  window.addEventListener('hashchange', () => {
    const from = page.id;
    route();
    // Back in the table: on the row of the controller just seen, if it is listed.
    if (page.id === null && from !== null && table.index.has(from)) {
      table.focusRow(table.index.get(from));
      return;
    }
    // A new view: the reader starts at its heading.
    const heading = page.id !== null ? $('controller-title') : $('fleet-title');
    heading.tabIndex = -1;
    heading.focus({ preventScroll: true });
  });
  route();
  document.addEventListener('visibilitychange', () => { if (!document.hidden) loadList(); });
  // A page put away in the browser's back-forward cache reads nothing: its stream is closed, and
  // opened again with the list when the page comes back.
  window.addEventListener('pagehide', () => { streamGeneration++; if (streamAbort) streamAbort.abort(); });
  window.addEventListener('pageshow', (e) => { if (e.persisted) { restartStream(); loadList(); } });
  // The stream is asked for before the list, so that little can happen between the two unseen; the
  // periodic list mends the rest.
  restartStream();
  loadList();
})();
