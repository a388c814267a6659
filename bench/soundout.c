/* The yardstick of bench/soundout.sh: a plain SDL2 program that keeps the
   samples of a 16-bit stereo WAV file flowing at its rate by queueing them,
   never more than a quarter second ahead, then waits until they have played.
     soundout_plain FILE.wav */
#include <SDL2/SDL.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  SDL_AudioSpec want, have;
  Uint8 *data;
  Uint32 length, at = 0;
  SDL_AudioDeviceID device;
  if (argc != 2 || SDL_Init(SDL_INIT_AUDIO) != 0) return 2;
  if (!SDL_LoadWAV(argv[1], &want, &data, &length)) {
    fprintf(stderr, "%s\n", SDL_GetError());
    return 2;
  }
  want.callback = NULL;
  device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0);
  if (!device) {
    fprintf(stderr, "%s\n", SDL_GetError());
    return 2;
  }
  SDL_PauseAudioDevice(device, 0);
  Uint32 ahead = (Uint32)want.freq; /* a quarter second of 4-byte frames */
  while (at < length) {
    if (SDL_GetQueuedAudioSize(device) < ahead) {
      Uint32 n = length - at < 16384 ? length - at : 16384;
      SDL_QueueAudio(device, data + at, n);
      at += n;
    } else {
      SDL_Delay(20);
    }
  }
  while (SDL_GetQueuedAudioSize(device) > 0) SDL_Delay(20);
  SDL_CloseAudioDevice(device);
  SDL_FreeWAV(data);
  SDL_Quit();
  return 0;
}
