// Text layout: how the game's text becomes the page's paragraphs, the same
// for every text the game shows.

// The paragraphs of a text as the page shows them. A blank line ends a
// paragraph; a line that starts with a blank or a list mark ("-", "*", "•",
// "1." or "1)" and a blank) starts one of its own, so verse and lists keep
// their lines; any other line joins the one before it with a space, and the
// browser wraps the paragraph at blanks. The blank that parts a text from
// its directive (".desc Some text") is not shown. Returns [{text, line}],
// line true for a paragraph that follows the last without a blank line.
function kemParagraphs(text) {
  const paragraphs = [];
  let open = null;
  let gap = true;
  for (const line of text.replace(/^ (?=\S)/, '').split('\n')) {
    if (/^[ \t]*$/.test(line)) {
      open = null;
      gap = true;
    } else if (open === null || /^([ \t]|[-*\u2022][ \t]|\d+[.)][ \t])/.test(line)) {
      open = {text: line.replace(/[ \t]+$/, ''), line: !gap && paragraphs.length > 0};
      paragraphs.push(open);
      gap = false;
    } else {
      open.text += ' ' + line.replace(/[ \t]+$/, '');
    }
  }
  return paragraphs;
}

