// The browser's storage, which may be off or full, and the reader's
// settings kept in it: the page works the same without either.

// The browser's storage, where it allows it: get gives null and set false
// where it does not (storage off, or full).
const kemStorage = {
  get(key) {
    try {
      return localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem(key, value);
      return true;
    } catch (e) {
      return false;
    }
  },
  remove(key) {
    try {
      localStorage.removeItem(key);
    } catch (e) {
      // Nothing kept, nothing to forget.
    }
  },
};

// The reader's settings, kept between visits where the browser allows it; a
// browser that keeps nothing still shows the change.
(() => {
  const get = kemStorage.get;
  const set = kemStorage.set;
  const root = document.documentElement;
  const sizes = ['87.5%', '100%', '112.5%', '125%', '150%', '175%'];
  const smaller = document.getElementById('kem-smaller');
  const larger = document.getElementById('kem-larger');
  const theme = document.getElementById('kem-theme');
  const systemDark = matchMedia('(prefers-color-scheme: dark)');

  let size = Number(get('kem-text-size') ?? 1);
  if (!Number.isInteger(size) || size < 0 || size >= sizes.length) {
    size = 1;
  }
  function showSize() {
    root.style.fontSize = sizes[size];
    smaller.disabled = size === 0;
    larger.disabled = size === sizes.length - 1;
  }
  function showTheme() {
    const chosen = get('kem-theme');
    if (chosen === 'light' || chosen === 'dark') {
      root.dataset.theme = chosen;
    } else {
      delete root.dataset.theme;
    }
    const dark = chosen === 'dark' || (chosen !== 'light' && systemDark.matches);
    theme.setAttribute('aria-pressed', String(dark));
  }
  smaller.addEventListener('click', () => {
    size = Math.max(0, size - 1);
    set('kem-text-size', String(size));
    showSize();
  });
  larger.addEventListener('click', () => {
    size = Math.min(sizes.length - 1, size + 1);
    set('kem-text-size', String(size));
    showSize();
  });
  theme.addEventListener('click', () => {
    set('kem-theme', theme.getAttribute('aria-pressed') === 'true' ? 'light' : 'dark');
    showTheme();
  });
  systemDark.addEventListener('change', showTheme);
  showSize();
  showTheme();
})();
