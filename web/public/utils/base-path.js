// Prefix of the interface's routes and backend paths; empty when served at the root.
window.basePath = '';
