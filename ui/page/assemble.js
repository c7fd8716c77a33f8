// Assembles index.html from the parts in ui/page/. A part may include another with
// `{{> name.html}}`; `{{name}}` inserts a build value escaped for HTML, `{{raw name}}` inserts
// it unchanged (the inline style sheet). An unknown name or include is an error.
//
//   const html = assemblePage((name) => readFileSync(join(pageDir, name), 'utf8'), values);

/** @param {unknown} text */
export function escapeHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

const INCLUDE = /\{\{>\s*([\w./-]+)\s*\}\}/g;
const VALUE = /\{\{(raw\s+)?(\w+)\}\}/g;

/**
 * @param {(name: string) => string} readPart the text of a part, by its name
 * @param {Record<string, unknown>} values
 * @param {string} [entry]
 * @returns {string}
 */
export function assemblePage(readPart, values, entry = 'index.html') {
  /** @type {(name: string, trail: string[]) => string} */
  const expand = (name, trail) => {
    if (!/^[\w-]+(\/[\w-]+)*\.html$/.test(name)) throw new Error(`Bad page part name: ${name}`);
    if (trail.includes(name)) throw new Error(`Page parts include each other: ${[...trail, name].join(' → ')}`);
    return readPart(name).replace(INCLUDE, (_, /** @type {string} */ inner) => expand(inner, [...trail, name]));
  };
  return expand(entry, []).replace(VALUE, (_, /** @type {string | undefined} */ raw, /** @type {string} */ key) => {
    if (!Object.hasOwn(values, key)) throw new Error(`No value for {{${key}}} in the page`);
    return raw ? String(values[key]) : escapeHtml(values[key]);
  });
}
