// Context documents the host may upload for the transcription engine.
import type { SessionContext } from "../service/graphqlTypes";

export const CONTEXT_DOCUMENT_EXTENSIONS = [
  "pdf",
  "doc",
  "docx",
  "txt",
  "md",
  "html",
  "htm",
  "png",
  "jpg",
  "jpeg",
  "gif",
  "webp",
] as const;

export const MAX_CONTEXT_DOCUMENT_BYTES = 768_000;

/** The text after the last point, lower case; the whole name when there is none. */
export function documentExtension(name: string): string {
  const at = name.lastIndexOf(".");
  return (at === -1 ? name : name.slice(at + 1)).toLowerCase();
}

/** The translation key of the reason a file is refused, or null when it may be processed. Reads only its size and name. */
export function contextDocumentProblem(file: { name: string; size: number }): string | null {
  if (file.size > MAX_CONTEXT_DOCUMENT_BYTES) return "session.contextFileTooLarge";
  if (!(CONTEXT_DOCUMENT_EXTENSIONS as readonly string[]).includes(documentExtension(file.name))) {
    return "session.contextUnsupported";
  }
  return null;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) {
    binary += String.fromCharCode(...bytes.subarray(at, at + chunk));
  }
  return btoa(binary);
}

/** The file chooser's accept list for context documents. */
export const CONTEXT_DOCUMENT_ACCEPT = CONTEXT_DOCUMENT_EXTENSIONS.map((extension) => `.${extension}`).join(",");

export type ProcessContextDocument = (
  base64: string,
  fileName: string,
  mediaType: string,
) => Promise<{ context: SessionContext } | null | undefined>;

/** Checks a chosen file and has it turned into a context; on failure, the translation key of the reason. */
export async function readContextDocument(
  file: File,
  processContextDocument: ProcessContextDocument,
): Promise<{ context: SessionContext } | { problem: string }> {
  const problem = contextDocumentProblem(file);
  if (problem) return { problem };
  const base64 = bytesToBase64(new Uint8Array(await file.arrayBuffer()));
  const result = await processContextDocument(base64, file.name, file.type || "application/octet-stream");
  return result ? { context: result.context } : { problem: "session.contextDocumentError" };
}
