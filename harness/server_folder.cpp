#include "server_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

// A word that tumblecube-x-server keeps in its server's directory.
std::string serverFile(const char* dir, const char* name)
{
    std::ifstream file(std::string(dir) + "/" + name);
    std::string word;
    if (!(file >> word)) {
        throw std::runtime_error(std::string("no X server is running in ") + dir);
    }
    return word;
}

}  // namespace

std::string xDisplayName()
{
    if (const char* dir = std::getenv("TUMBLECUBE_X_SERVER"); dir != nullptr) {
        // What the keeper saw end, once its session is gone.
        if (std::ifstream ended(std::string(dir) + "/" + serverFolder::ended); ended) {
            std::string said;
            std::getline(ended, said);
            throw std::runtime_error(said);
        }
        return serverFile(dir, serverFolder::display);
    }
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr) {
        throw std::runtime_error("neither TUMBLECUBE_X_SERVER nor DISPLAY names an X server");
    }
    return name;
}

std::string whyTheRowCannotStart()
{
    const char* dir = std::getenv("TUMBLECUBE_X_SERVER");
    std::string why;
    if (dir != nullptr) {
        std::getline(std::ifstream(std::string(dir) + "/" + serverFolder::cannotStart), why);
    }
    return why;
}

std::string xEnvironmentName()
{
    const char* dir = std::getenv("TUMBLECUBE_X_SERVER");
    return dir != nullptr ? serverFile(dir, serverFolder::environment) : "unknown";
}
