#pragma once

namespace bb::cascades {

// Has Qt Quick draw the windows with its own software renderer where OpenGL would be drawn by
// the processor anyway: under X11, a server without direct rendering (Xvfb, a VNC or remote
// display), or LIBGL_ALWAYS_SOFTWARE. The window then starts sooner and the process spares
// the GL rasteriser (LLVM's code generator alone keeps some 50 MiB resident). A renderer
// chosen in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left as it is. Call once
// the application object exists, before the first window.
void chooseSceneBackend();

// The renderer a window draws with, for the log: "software", "OpenGL" ...
const char* sceneBackendName(int graphicsApi);

} // namespace bb::cascades
