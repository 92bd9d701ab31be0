// Telling an outside value from an echo of the editor's own edits. An owner that keeps the text
// in its state hands each edit back as the value one render later; while keys arrive faster than
// renders, that value is older than the editor's text, and putting it back would lose keys and
// move the caret.
export class EchoFilter {
  private emitted: string[] = [];

  // The editor reported this text as an edit.
  edited(text: string): void {
    this.emitted.push(text);
    if (this.emitted.length > 100) this.emitted.shift();
  }

  // Whether a value given from outside should replace the editor's current text.
  replaces(value: string, current: string): boolean {
    if (value === current) {
      this.emitted = [];
      return false;
    }
    if (this.emitted.includes(value)) return false;
    this.emitted = [];
    return true;
  }
}
