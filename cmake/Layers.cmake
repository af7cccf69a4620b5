# The libraries under src/, lowest first. A folder may include its own headers and those of the
# folders before it, never one after it, so the libraries link without cycles.
set(ZARVO_LAYERS platform index search languages describe plansearch models searchflow ui cli)
