// Monaco's handler of its features' unexpected errors (a module without its own types).
declare module 'monaco-editor/base/common/errors' {
  export const errorHandler: { unexpectedErrorHandler: (e: unknown) => void };
}
