# Downloads, relayed gets, uploads and the key and telemetry senders.
