// Monaco hands an error of its own features (a completion, a hover) to one handler, which throws it
// again on a timer, so that it reaches the page as an uncaught error. A language worker's answer
// that comes after its editor was closed meets the released model and fails with this error: it
// has nowhere to go and is dropped; every other error goes on to the handler as before.
export const RELEASED_MODEL_ERROR = 'TextModelPart is disposed!';

export function dropAnswersForClosedEditors(handler: (e: unknown) => void): (e: unknown) => void {
  return (e) => {
    if (e instanceof Error && e.message === RELEASED_MODEL_ERROR) return;
    handler(e);
  };
}
