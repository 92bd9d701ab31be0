// Precompiled for the HTTP frame only: Beast and Asio are the heaviest headers of the build.
#pragma once
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
