// Connects the application's surface to the debug text (ruqDebugDrawText).
#pragma once

void textSurfaceConnect();
