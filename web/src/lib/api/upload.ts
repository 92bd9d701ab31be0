// Uploads that address the backend directly (avatar, parameter files, reviews): a multipart POST
// to the backend's origin with its cookies (the desktop shell's session cookie), with an
// authorization header naming the bearer scheme and an empty token.
import { backendOrigin } from './backend';

export function uploadDirect(path: string, form: FormData): Promise<Response> {
  return fetch(`${backendOrigin()}${path}`, {
    method: 'POST',
    body: form,
    credentials: 'include',
    headers: { Authorization: 'Bearer ' },
  });
}
