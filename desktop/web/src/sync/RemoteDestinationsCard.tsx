// The "Remote Destinations" card: the list under "Active" and "Inactive", the add form and
// the edit form. The workspace owns the list and the busy marker.
import { useState } from "preact/hooks";
import type { Session } from "../app/session";
import { AddDestinationForm } from "./AddDestinationForm";
import { DestinationRow } from "./DestinationRow";
import { EditDestinationForm } from "./EditDestinationForm";
import { isEnabled } from "./destinationRules";
import type { SyncDestination } from "./syncDestinations";

export interface RemoteDestinationsCardProps {
  session: Session;
  active: boolean;
  loading: boolean;
  destinations: readonly SyncDestination[];
  multipleSources: boolean;
  watchFolder: string;
  busy: boolean;
  reload(): void;
  onToggle(destination: SyncDestination): void;
  onDelete(destination: SyncDestination): void;
}

export function RemoteDestinationsCard(props: RemoteDestinationsCardProps) {
  const { session, destinations, multipleSources, busy } = props;
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<SyncDestination | null>(null);
  const enabled = destinations.filter(isEnabled);
  const disabled = destinations.filter((d) => !isEnabled(d));
  const row = (d: SyncDestination) => (
    <DestinationRow
      key={d.id}
      destination={d}
      multipleSources={multipleSources}
      busy={busy}
      onToggle={props.onToggle}
      onDelete={props.onDelete}
      onEdit={(chosen) => (setAdding(false), setEditing(chosen))}
    />
  );
  const intro = multipleSources ? "Each destination can watch its own folder. Email still uses the account watch folder" : "Configure where your files should be automatically synced";
  return (
    <section class="sync-card" aria-labelledby="sync-destinations-title">
      <div class="sync-card-head">
        <h3 id="sync-destinations-title">Remote Destinations</h3>
        <button type="button" onClick={() => (setEditing(null), setAdding(!adding))}>
          Add Destination
        </button>
      </div>
      <p class="notice">
        {intro}
        {destinations.length ? ` · ${enabled.length} active` : ""}.
      </p>
      {editing ? (
        <EditDestinationForm
          session={session}
          destination={editing}
          multipleSources={multipleSources}
          watchFolder={props.watchFolder}
          active={props.active}
          onSaved={() => (setEditing(null), props.reload())}
          onCancel={() => setEditing(null)}
        />
      ) : adding ? (
        <AddDestinationForm session={session} onCreated={() => (setAdding(false), props.reload())} onCancel={() => setAdding(false)} />
      ) : null}
      {props.loading ? <p class="notice" role="status">Loading…</p> : null}
      {!props.loading && destinations.length === 0 ? <p class="notice">No destinations yet. Add FTP, SFTP, Email, Dropbox, or Box here.</p> : null}
      {enabled.length ? (
        <>
          <h4>Active Destinations</h4>
          <ul class="sync-destinations">{enabled.map(row)}</ul>
        </>
      ) : null}
      {disabled.length ? (
        <>
          {enabled.length ? <h4>Inactive Destinations</h4> : null}
          <ul class="sync-destinations">{disabled.map(row)}</ul>
        </>
      ) : null}
    </section>
  );
}
