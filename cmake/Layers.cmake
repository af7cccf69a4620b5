# The libraries under src/, lowest first. A folder may include its own headers and those of the
# folders before it, never one after it, so the libraries link without cycles. The windows' library
# is split the same way: shared pieces, then each window, then the application shell that owns them.
set(ZARVO_LAYERS platform index search languages describe plansearch models app searchflow
    ui/common ui/quickbar ui/mainwindow ui/settings ui/shell cli)
